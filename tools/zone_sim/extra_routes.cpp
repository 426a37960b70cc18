// SPDX-License-Identifier: GPL-3.0-or-later
// The public extras: the quotation service and the announcement; and the
// recording of every request.
#include "core/utf8.hpp"
#include "tools/zone_sim/request_text.hpp"
#include "tools/zone_sim/sim_state.hpp"

namespace tessaly::sim {

namespace {

// Serves fixed texts that need no login and keeps a log of incoming requests. The recording
// handler runs before routing, so a request is logged whether or not a route matches it. The log
// and the quotation counter share impl.mutex, and each new record wakes whoever waits on
// impl.changed.
struct Quote {
  const char* text;
  const char* from;
};

constexpr Quote quotes[] = {
    {"把日子过成诗，也把诗写进日子里。", "窗边的笔记"},
    {"走得慢一点也没关系，风景都在路上。", "旅途随想"},
    {"记忆是一座小小的博物馆，替我们留着光。", "夜读"},
    {"晴天晒被子，雨天读旧信。", "生活手帐"},
    {"所有认真生活的人，都值得被温柔以待。", "本地模拟服务"},
};

const char* announcement_markdown =
    "# 欢迎使用 Tessaly\n\n"
    "这是 **本地模拟服务** 提供的公告，用于离线演示与测试。\n\n"
    "- 点击左侧的“获取内容”开始扫码登录\n"
    "- 所有数据均由模拟服务生成，不会访问真实网络\n\n"
    "> 故地重游，愿你找回那些闪闪发光的日子。\n\n"
    "| 功能 | 说明 |\n|---|---|\n| 说说列表 | 浏览自己发布的内容 |\n| 照片墙 | 查看所有图片 |\n";

// The strings are joined into the JSON without escaping, so a quotation must not contain a double
// quote, backslash or control character. Ids count from 1 while the index counts from 0.
std::string quote_json(std::size_t index) {
  const Quote& q = quotes[index];
  return std::string("{\"id\":") + std::to_string(index + 1) + ",\"hitokoto\":\"" + q.text +
         "\",\"type\":\"d\",\"from\":\"" + q.from +
         "\",\"from_who\":null,\"length\":" + std::to_string(utf8::length(q.text)) + "}";
}

RecordedRequest record_of(const httplib::Request& req) {
  RecordedRequest record;
  record.method = req.method;
  record.path = req.path;
  record.target = req.target;
  // Without a '?' the raw query stays empty; with one it excludes the '?' itself.
  if (const auto q = req.target.find('?'); q != std::string::npos)
    record.raw_query = req.target.substr(q + 1);
  record.query = split_query(record.raw_query);
  for (const auto& [name, value] : req.headers) {
    // Names are stored in lower case so that lookups needn't care how the client wrote them. The
    // cookies of several Cookie headers are gathered into one list.
    record.headers.emplace_back(lower(name), value);
    if (lower(name) == "cookie") {
      const KeyValues c = split_cookies(value);
      record.cookies.insert(record.cookies.end(), c.begin(), c.end());
    }
  }
  record.at = std::chrono::steady_clock::now();
  return record;
}

}  // namespace

void add_request_recording(httplib::Server& server, SimState& impl) {
  server.set_pre_routing_handler([&impl](const httplib::Request& req, httplib::Response&) {
    RecordedRequest record = record_of(req);
    {
      // The record is built before locking and the lock is released before notifying, so a woken
      // waiter can take the mutex straight away.
      std::lock_guard lock(impl.mutex);
      impl.records.push_back(std::move(record));
    }
    impl.changed.notify_all();
    // Unhandled lets httplib go on to the normal routes; Handled would end the request here.
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

void add_extra_routes(httplib::Server& server, SimState& impl) {
  server.Get("/hitokoto/", [&impl](const httplib::Request&, httplib::Response& res) {
    if (!impl.delay()) return;
    std::size_t index;
    {
      std::lock_guard lock(impl.mutex);
      // Walks through the quotations in turn and starts again after the last: with five of them, a
      // counter at 7 serves index 2 and moves to 8.
      index = impl.quotes_served++ % std::size(quotes);
    }
    res.set_content(quote_json(index), "application/json; charset=utf-8");
  });
  server.Get("/announcement.md", [&impl](const httplib::Request&, httplib::Response& res) {
    if (impl.delay()) res.set_content(announcement_markdown, "text/markdown; charset=utf-8");
  });
}

}  // namespace tessaly::sim
