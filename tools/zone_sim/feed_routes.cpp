// SPDX-License-Identifier: GPL-3.0-or-later
// The account's nickname (VIP info) and the feed pages, with the scenarios
// that disturb them: page faults, throttling, an expiring login.
#include <algorithm>

#include "service/zone_headers.hpp"
#include "tools/zone_sim/request_text.hpp"
#include "tools/zone_sim/sim_state.hpp"

namespace tessaly::sim {

namespace {

// Answers nickname and feed requests from the shared SimState. A feeds request is counted and
// shown to the test hook, delayed, checked for a valid login and numeric parameters, then tested
// against login expiry and throttling. What remains gets a rendered page, which a configured fault
// may spoil as the last step. Counters, throttle state, faults and the served feed version are
// read and changed under impl.mutex, which is released before a page is rendered or the hook runs.
const std::string feeds_type = "application/x-javascript; charset=utf-8";

// A configured vip_body goes out as it stands, ahead of the login check and with no GBK
// conversion, so its bytes must already suit the declared charset.
void vip_info(const SimState& impl, const httplib::Request& req, httplib::Response& res) {
  const SimulatorOptions& options = impl.options;
  if (options.vip_body) {
    res.set_content(*options.vip_body, "application/x-javascript; charset=gbk");
    return;
  }
  if (!session_ok(impl, req) || req.get_param_value("uin") != options.uin) {
    res.set_content(utf8_to_gbk("_Callback({\"code\":-3000,\"message\":\"请先登录\"});"),
                    "application/x-javascript; charset=gbk");
    return;
  }
  // Escaping has to come before the GBK conversion: the second byte of a GBK character can equal a
  // backslash, while in UTF-8 that byte value only ever is one. A nick of a"b becomes a\"b.
  std::string nick_json;
  for (const char c : options.nick) {
    if (c == '"' || c == '\\') nick_json += '\\';
    nick_json += c;
  }
  const std::string body =
      "\r\n  _Callback({\"code\":0,\"subcode\":0,\"message\":\"\",\"data\":{\"uin\":" + options.uin +
      ",\"nick\":\"" + nick_json + "\",\"vip\":0,\"level\":3,\"score\":120}});\n  ";
  res.set_content(utf8_to_gbk(body), "application/x-javascript; charset=gbk");
}

// Counts the request and calls the test hook with its record.
void note_feeds_request(SimState& impl, const httplib::Request& req) {
  // Hook and record are copied out under the lock and used after it is released, so a hook that
  // takes the mutex itself cannot deadlock.
  std::function<void(const RecordedRequest&)> hook;
  RecordedRequest record;
  {
    std::lock_guard lock(impl.mutex);
    ++impl.feeds_requests;
    hook = impl.feeds_hook;
    if (hook) {
      // Searching from the newest record makes a repeated target find its latest request. Without
      // a match the hook receives a default RecordedRequest.
      for (auto it = impl.records.rbegin(); it != impl.records.rend(); ++it)
        if (it->target == req.target) {
          record = *it;
          break;
        }
    }
  }
  if (hook) hook(record);
}

// What the session and the service's load say about this request: nothing
// (serve it), or the answer that replaces the page. Counts page requests.
std::optional<std::string> session_and_load(SimState& impl, long long offset, long long count) {
  // Requests for count_probe items or fewer are probes: they neither use up session pages nor
  // start the throttle, though a throttle already running refuses them too.
  const bool page = count > count_probe;
  std::lock_guard lock(impl.mutex);
  // The test precedes the increment, so with expire_after_pages at 3 three pages pass and the
  // fourth is refused, uncounted.
  if (page && impl.expire_after_pages && impl.session_pages >= *impl.expire_after_pages)
    return render_login_required_page();
  if (page) ++impl.session_pages;
  const auto now = std::chrono::steady_clock::now();
  // The request that reaches from_offset starts the throttle and falls under it at once.
  // throttle_started stays set, so the throttle does not start again after its time has run out;
  // with throttled_until empty it has no end.
  if (impl.throttling && !impl.throttle_started && page && offset >= impl.throttling->from_offset) {
    impl.throttle_started = true;
    if (impl.throttling->lasting) impl.throttled_until = now + *impl.throttling->lasting;
  }
  if (impl.throttle_started && (!impl.throttled_until || now < *impl.throttled_until))
    return render_throttled_page();
  return std::nullopt;
}

// The fault set for this offset and count, if any; uses one of its times.
std::optional<FaultKind> take_fault(SimState& impl, long long offset, long long count) {
  std::lock_guard lock(impl.mutex);
  // Faults are keyed by exact offset. A stored count of 0 matches any count, times of 0 means used
  // up, and negative times are not decremented and so never run out.
  const auto it = impl.faults.find(offset);
  if (it == impl.faults.end() || (it->second.count != 0 && it->second.count != count) ||
      it->second.times == 0)
    return std::nullopt;
  if (it->second.times > 0) --it->second.times;
  return it->second.kind;
}

std::string feed_page(const SimState& impl, long long offset, long long count) {
  std::shared_ptr<const FeedVersion> served;
  {
    // Holding a copy of the shared pointer keeps this version alive while it is rendered, even if
    // a login replaces impl.served meanwhile.
    std::lock_guard lock(impl.mutex);
    served = impl.served;
  }
  const std::string& uin = impl.options.uin;
  const std::size_t size = served->escaped.size();
  // The offset wraps and at least one item is requested, so paging never reaches an end: with 40
  // items, offset 45 starts at item 5.
  if (impl.options.always_img && size > 0)
    return render_escaped_feed_page(served->escaped, static_cast<std::size_t>(offset) % size,
                                    static_cast<std::size_t>(std::max(1LL, count)), uin, &served->fields);
  // An empty feed cannot take the modulo above, so a fixed answer supplies the img text.
  if (impl.options.always_img)
    return R"(_Callback({"code":0,"data":{data:[{html:'\x3Cimg src=\x22x.png\x22\x3E'}]}});)";
  // Checked before the cast, which would turn a negative offset into a huge unsigned one.
  if (offset < 0) return render_empty_feed_page(uin);
  return render_escaped_feed_page(served->escaped, static_cast<std::size_t>(offset),
                                  static_cast<std::size_t>(std::max(0LL, count)), uin, &served->fields);
}

void answer_with_fault(SimState& impl, FaultKind fault, std::string body, httplib::Response& res) {
  switch (fault) {
    case FaultKind::throttle:
      res.set_content(render_throttled_page(), feeds_type);
      return;
    case FaultKind::server_error:
      res.status = 500;
      res.set_content("Internal Server Error", "text/plain");
      return;
    case FaultKind::empty_body:
      res.set_content("", feeds_type);
      return;
    case FaultKind::invalid_utf8:
      // C3 opens a two-byte UTF-8 sequence that 28 cannot continue, and FF never occurs in UTF-8.
      body.insert(body.size() / 2, "\xC3\x28\xFF");
      res.set_content(body, feeds_type);
      return;
    case FaultKind::stall: {
      // The provider runs after this handler has returned, so the body lives in a shared pointer
      // that the lambda owns; impl is only referenced and must outlive the response.
      auto shared = std::make_shared<std::string>(std::move(body));
      res.set_chunked_content_provider(feeds_type, [&impl, shared](std::size_t at, httplib::DataSink& sink) {
        const std::size_t half = shared->size() / 2;
        // `at` is the number of bytes already sent: the first call sends half, the next one pauses
        // before sending the rest.
        if (at == 0) return sink.write(shared->data(), half);
        if (!impl.pause(impl.options.stall)) return false;
        if (!sink.write(shared->data() + half, shared->size() - half)) return false;
        sink.done();
        return true;
      });
      return;
    }
    case FaultKind::reset:
      // The full length is announced but the provider fails without writing, so the transfer
      // breaks off before any body arrives.
      res.set_content_provider(body.size(), feeds_type,
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
  }
}

void feeds(SimState& impl, const httplib::Request& req, httplib::Response& res) {
  if (!session_ok(impl, req) || req.get_param_value("uin") != impl.options.uin) {
    res.set_content(render_login_required_page(), feeds_type);
    return;
  }
  long long offset = 0, count = 0;
  try {
    // stoll throws for a missing, non-numeric or out-of-range value, and each ends in the 400
    // answer.
    offset = std::stoll(req.get_param_value("offset"));
    count = std::stoll(req.get_param_value("count"));
  } catch (const std::exception&) {
    res.status = 400;
    res.set_content(R"(_Callback({"code":-1,"message":"参数错误","data":{}});)", feeds_type);
    return;
  }
  // Runs before take_fault, so a request refused here does not use up one of a fault's times.
  if (const auto replaced = session_and_load(impl, offset, count)) {
    res.set_content(*replaced, feeds_type);
    return;
  }
  std::string body = feed_page(impl, offset, count);
  if (const auto fault = take_fault(impl, offset, count))
    return answer_with_fault(impl, *fault, std::move(body), res);
  res.set_content(body, feeds_type);
}

}  // namespace

bool session_ok(const SimState& impl, const httplib::Request& req) {
  std::string p_skey, uin;
  for (const auto& [k, v] : split_cookies(req.get_header_value("Cookie"))) {
    if (k == "p_skey") p_skey = v;
    if (k == "uin") uin = v;
  }
  if (p_skey != impl.p_skey || uin != impl.uin_cookie) return false;
  const std::string g_tk = std::to_string(bkn(p_skey));
  const auto count = req.get_param_value_count("g_tk");
  // Without this test a request lacking g_tk would pass, as the loop below would have nothing to
  // compare. Every repeated g_tk must match the value derived from p_skey.
  if (count == 0) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (req.get_param_value("g_tk", i) != g_tk) return false;
  return true;
}

void add_feed_routes(httplib::Server& server, SimState& impl) {
  server.Get(R"(/proxy/domain/([^/]+)/fcg-bin/fcg_get_vipinfo_mobile)",
             [&impl](const httplib::Request& req, httplib::Response& res) {
               if (impl.delay()) vip_info(impl, req, res);
             });
  server.Get(R"(/proxy/domain/([^/]+)/cgi-bin/feeds/feeds2_html_pav_all)",
             [&impl](const httplib::Request& req, httplib::Response& res) {
               // Noted before the delay and the login check, so refused requests count as well.
               note_feeds_request(impl, req);
               if (impl.delay()) feeds(impl, req, res);
             });
}

}  // namespace tessaly::sim
