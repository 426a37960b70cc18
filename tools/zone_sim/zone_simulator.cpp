#include "tools/zone_sim/zone_simulator.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <httplib.h>
#include <iconv.h>
#include <openssl/pem.h>

#include "service/qr_login.hpp"
#include "service/zone_headers.hpp"
#include "tools/zone_sim/images.hpp"
#include "tools/zone_sim/random.hpp"
#include "tools/zone_sim/self_signed.hpp"

namespace tessaly::sim {

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string url_decode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

KeyValues split_query(const std::string& raw) {
  KeyValues out;
  std::size_t start = 0;
  while (start <= raw.size() && !raw.empty()) {
    const std::size_t amp = raw.find('&', start);
    const std::string part = raw.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!part.empty()) {
      const std::size_t eq = part.find('=');
      if (eq == std::string::npos)
        out.emplace_back(url_decode(part), "");
      else
        out.emplace_back(url_decode(part.substr(0, eq)), url_decode(part.substr(eq + 1)));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

KeyValues split_cookies(const std::string& header) {
  KeyValues out;
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t semi = header.find(';', start);
    if (semi == std::string::npos) semi = header.size();
    std::string part = header.substr(start, semi - start);
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    const std::size_t eq = part.find('=');
    if (!part.empty()) {
      if (eq == std::string::npos)
        out.emplace_back(part, "");
      else
        out.emplace_back(part.substr(0, eq), part.substr(eq + 1));
    }
    start = semi + 1;
  }
  return out;
}

std::string utf8_to_gbk(const std::string& text) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports failure as (iconv_t)-1
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no GBK converter");
  std::string out;
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  while (in_left > 0) {
    char buf[1024];
    char* o = buf;
    std::size_t o_left = sizeof buf;
    const std::size_t rc = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (rc == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // Not encodable in GBK: a question mark instead, then the next character.
      out += '?';
      ++in, --in_left;
      while (in_left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) ++in, --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string hex_token(Random& random, std::size_t length) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += digits[random.below(16)];
  return out;
}

std::string secret_token(Random& random, std::size_t length) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-_";
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += alphabet[random.below(alphabet.size())];
  return out;
}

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

const char* login_success_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>登录成功</title></head>"
    "<body><p>登录成功</p></body></html>";

}  // namespace

// ---------------------------------------------------------------------------

std::string RecordedRequest::header(const std::string& name) const {
  const std::string key = lower(name);
  for (const auto& [k, v] : headers)
    if (k == key) return v;
  return {};
}

bool RecordedRequest::has_header(const std::string& name) const {
  const std::string key = lower(name);
  for (const auto& [k, v] : headers)
    if (k == key) return true;
  return false;
}

std::optional<std::string> RecordedRequest::cookie(const std::string& name) const {
  for (const auto& [k, v] : cookies)
    if (k == name) return v;
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::query_value(const std::string& key) const {
  for (const auto& [k, v] : query)
    if (k == key) return v;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::query_values(const std::string& key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : query)
    if (k == key) out.push_back(v);
  return out;
}

// ---------------------------------------------------------------------------

struct ZoneSimulator::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::vector<RecordedRequest> records;
  std::size_t feeds_requests = 0;
  std::map<std::string, int> polls;               // qrsig -> status checks seen
  std::map<std::string, std::string> signatures;  // ptsigx -> uin cookie it was issued for
  std::map<long long, PageFault> faults;
  ScanOutcome scan = ScanOutcome::confirm;
  int scan_after = 2;
  std::function<void(const RecordedRequest&)> feeds_hook;
  std::map<std::string, std::string> image_cache;
  std::uint64_t counter = 0;
  std::uint64_t quotes_served = 0;

  std::string p_skey;
  std::string uin_cookie;
  std::vector<std::string> escaped_items;  // the feed's items, escaped once

  // Waits `duration` unless the simulator stops first; false when stopping.
  bool pause(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) return true;
    std::unique_lock lock(mutex);
    return !changed.wait_for(lock, duration, [&] { return stopping; });
  }

  std::string cached_image(const std::string& key, const std::function<std::string()>& make) {
    {
      std::lock_guard lock(mutex);
      if (const auto it = image_cache.find(key); it != image_cache.end()) return it->second;
    }
    std::string png = make();
    std::lock_guard lock(mutex);
    if (image_cache.size() > 512) image_cache.clear();
    image_cache.emplace(key, png);
    return png;
  }
};

ZoneSimulator::ZoneSimulator(SimulatorOptions options)
    : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  impl_->scan = options_.scan;
  impl_->scan_after = options_.scan_after_polls;
  impl_->faults = options_.faults;
  Random random(hash_text(options_.uin) ^ (options_.feed.seed * 31 + 7));
  impl_->p_skey = secret_token(random, 44);
  if (options_.uin_cookie) {
    impl_->uin_cookie = *options_.uin_cookie;
  } else {
    std::string padded = options_.uin;
    if (padded.size() < 10) padded.insert(0, 10 - padded.size(), '0');
    impl_->uin_cookie = "o" + padded;
  }
}

ZoneSimulator::~ZoneSimulator() {
  stop();
  if (!ca_file_.empty()) {
    std::error_code ec;
    std::filesystem::remove(ca_file_, ec);
  }
}

std::string ZoneSimulator::origin() const {
  return std::string(options_.tls ? "https://" : "http://") + host_ + ":" + std::to_string(port_);
}

Endpoints ZoneSimulator::endpoints() const {
  Endpoints e = default_endpoints();
  const std::string base = origin();
  e.login_host = base;
  e.check_sig_host = base;
  e.login_success_url = base + "/qzone/v5/loginsucc.html?para=izone";
  e.mobile_proxy_host = base;
  e.vip_info_host = "vip.qzone.qq.com";
  e.profile_host = base;
  e.feeds_host = "ic2.qzone.qq.com";
  e.avatar_host = base;
  e.quote_url = base + "/hitokoto/";
  e.announcement_url = base + "/announcement.md";
  return e;
}

std::string ZoneSimulator::p_skey() const {
  return impl_->p_skey;
}
std::string ZoneSimulator::uin_cookie() const {
  return impl_->uin_cookie;
}

void ZoneSimulator::set_fault(long long offset, PageFault fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[offset] = fault;
}

void ZoneSimulator::clear_faults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

void ZoneSimulator::set_scan(ScanOutcome outcome, int after_polls) {
  std::lock_guard lock(impl_->mutex);
  impl_->scan = outcome;
  impl_->scan_after = after_polls;
}

std::vector<RecordedRequest> ZoneSimulator::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

std::vector<RecordedRequest> ZoneSimulator::requests_to(const std::string& prefix) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->records)
    if (r.path.compare(0, prefix.size(), prefix) == 0) out.push_back(r);
  return out;
}

std::size_t ZoneSimulator::feeds_request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->feeds_requests;
}

void ZoneSimulator::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->records.clear();
  impl_->feeds_requests = 0;
}

bool ZoneSimulator::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout,
                                      const std::string& prefix) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& r : impl_->records)
      if (r.path.compare(0, prefix.size(), prefix) == 0) ++seen;
    return seen >= n;
  });
}

void ZoneSimulator::on_feeds_request(std::function<void(const RecordedRequest&)> hook) {
  std::lock_guard lock(impl_->mutex);
  impl_->feeds_hook = std::move(hook);
}

void ZoneSimulator::stop() {
  if (!impl_->server) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->server.reset();
}

void ZoneSimulator::start(int port, const std::string& host) {
  if (impl_->server) throw std::runtime_error("the simulator is already running");
  host_ = host;
  Impl& impl = *impl_;
  impl.stopping = false;

  if (options_.tls) {
    const PemPair pem = make_self_signed_certificate();
    BIO* cert_bio = BIO_new_mem_buf(pem.certificate.data(), static_cast<int>(pem.certificate.size()));
    BIO* key_bio = BIO_new_mem_buf(pem.private_key.data(), static_cast<int>(pem.private_key.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    if (!cert || !key) throw std::runtime_error("cannot load the generated certificate");
    impl.server = std::make_unique<httplib::SSLServer>(cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    Random random(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    ca_file_ = (std::filesystem::temp_directory_path() / ("tessaly-sim-ca-" + hex_token(random, 12) + ".pem"))
                   .string();
    std::ofstream out(ca_file_, std::ios::binary);
    out << pem.certificate;
    if (!out) throw std::runtime_error("cannot write " + ca_file_);
  } else {
    impl.server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *impl.server;
  if (!server.is_valid()) throw std::runtime_error("the simulator's server could not be set up");

  port_ = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (port_ <= 0) {
    impl.server.reset();
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  }

  // The feed points its pictures and profile links here.
  FeedOptions feed_options = options_.feed;
  feed_options.owner_uin = options_.uin;
  feed_options.owner_nick = options_.nick;
  feed_options.image_base = origin();
  feed_options.profile_base = origin();
  feed_ = generate_feed(feed_options);
  impl.escaped_items.clear();
  impl.escaped_items.reserve(feed_.items.size());
  for (const auto& item : feed_.items) impl.escaped_items.push_back(escape_item_html(item.html));

  const Endpoints endpoints = this->endpoints();
  const SimulatorOptions& opts = options_;

  server.set_pre_routing_handler([&impl](const httplib::Request& req, httplib::Response&) {
    RecordedRequest record;
    record.method = req.method;
    record.path = req.path;
    record.target = req.target;
    if (const auto q = req.target.find('?'); q != std::string::npos)
      record.raw_query = req.target.substr(q + 1);
    record.query = split_query(record.raw_query);
    for (const auto& [name, value] : req.headers) {
      record.headers.emplace_back(lower(name), value);
      if (lower(name) == "cookie") {
        const KeyValues c = split_cookies(value);
        record.cookies.insert(record.cookies.end(), c.begin(), c.end());
      }
    }
    record.at = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(impl.mutex);
      impl.records.push_back(std::move(record));
    }
    impl.changed.notify_all();
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const auto delay = [&impl, &opts] { return impl.pause(opts.latency); };

  // QR image: a new qrsig for every fetch.
  server.Get("/ptqrshow", [&impl, delay, this](const httplib::Request&, httplib::Response& res) {
    if (!delay()) return;
    std::string qrsig;
    {
      std::lock_guard lock(impl.mutex);
      Random random(hash_text(options_.uin) + 1000003 * ++impl.counter + options_.feed.seed);
      qrsig = secret_token(random, 40);
      impl.polls[qrsig] = 0;
    }
    const std::string png = qr_code_png(origin() + "/sim/scan?k=" + std::to_string(ptqrToken(qrsig)));
    res.set_header("Set-Cookie", "qrsig=" + qrsig + "; Path=/; HttpOnly");
    res.set_content(png, "image/png");
  });

  // QR status.
  server.Get(
      "/ptqrlogin", [&impl, delay, endpoints, this](const httplib::Request& req, httplib::Response& res) {
        if (!delay()) return;
        const std::string qrsig = req.has_header("Cookie") ? [&] {
      for (const auto& [k, v] : split_cookies(req.get_header_value("Cookie")))
        if (k == "qrsig") return v;
      return std::string();
    }() : std::string();
        const std::string token = req.has_param("ptqrtoken") ? req.get_param_value("ptqrtoken") : "";
        const auto answer = [&](const std::string& code, const std::string& text, const std::string& url = "",
                                const std::string& nick = "") {
          res.set_content("ptuiCB('" + code + "','0','" + url + "','0','" + text + "', '" + nick + "')\r\n",
                          "application/javascript; charset=utf-8");
        };
        int n = 0;
        ScanOutcome outcome;
        int after;
        {
          std::lock_guard lock(impl.mutex);
          const auto it = impl.polls.find(qrsig);
          if (qrsig.empty() || it == impl.polls.end() || token != std::to_string(ptqrToken(qrsig))) {
            res.status = 400;
            answer("10006", "请求参数错误，请刷新页面后重试。");
            return;
          }
          n = ++it->second;
          outcome = impl.scan;
          after = impl.scan_after;
        }
        if (outcome == ScanOutcome::no_marker) return answer("10009", "系统繁忙，请稍后再试。");
        if (n < after - 1) return answer("66", "二维码未失效。(" + std::to_string(3286418816u + n) + ")");
        if (n == after - 1) return answer("67", "二维码认证中。(1213571914)");
        if (outcome == ScanOutcome::refuse) return answer("68", "本次登录已被拒绝");
        if (outcome == ScanOutcome::expire) return answer("65", "二维码已失效。(4028411)");

        std::string signature;
        {
          std::lock_guard lock(impl.mutex);
          Random random(hash_text(qrsig));
          signature = hex_token(random, 64);
          impl.signatures[signature] = impl.uin_cookie;
        }
        const std::string url =
            endpoints.check_sig_host + "/check_sig?" + check_sig_query(endpoints, impl.uin_cookie, signature);
        res.set_header("Set-Cookie", "uin=" + impl.uin_cookie + "; Path=/");
        res.set_header("Set-Cookie", "superuin=" + impl.uin_cookie + "; Path=/");
        Random token_random(static_cast<std::uint64_t>(n));
        res.set_header("Set-Cookie", "supertoken=" + hex_token(token_random, 10) + "; Path=/");
        res.set_header("Set-Cookie", "pt_recent_uins=; Max-Age=0; Path=/");
        answer("0", "登录成功！", url, options_.nick);
      });

  // Signature check: a redirect that carries the session cookies.
  server.Get("/check_sig", [&impl, delay, endpoints](const httplib::Request& req, httplib::Response& res) {
    if (!delay()) return;
    const std::string signature = req.has_param("ptsigx") ? req.get_param_value("ptsigx") : "";
    std::string cookie_uin;
    for (const auto& [k, v] : split_cookies(req.get_header_value("Cookie")))
      if (k == "uin") cookie_uin = v;
    bool ok = false;
    {
      std::lock_guard lock(impl.mutex);
      const auto it = impl.signatures.find(signature);
      ok =
          it != impl.signatures.end() && it->second == cookie_uin && req.get_param_value("uin") == cookie_uin;
    }
    if (!ok) {
      res.set_content("<html><body>签名校验失败</body></html>", "text/html; charset=utf-8");
      return;
    }
    res.set_header("Set-Cookie",
                   "pt2gguin=" + impl.uin_cookie + "; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/");
    res.set_header("Set-Cookie", "uin=" + impl.uin_cookie + "; Path=/; Domain=127.0.0.1");
    res.set_header("Set-Cookie", "skey=@" + impl.p_skey.substr(0, 9) + "; Path=/");
    res.set_header("Set-Cookie", "p_uin=" + impl.uin_cookie + "; Path=/");
    res.set_header("Set-Cookie", "p_skey=" + impl.p_skey + "; Path=/; HttpOnly");
    res.set_header("Set-Cookie", "pt4_token=" + impl.p_skey.substr(10, 20) + "; Path=/");
    res.set_redirect(endpoints.login_success_url, 302);
  });

  server.Get("/qzone/v5/loginsucc.html", [delay](const httplib::Request&, httplib::Response& res) {
    if (!delay()) return;
    res.set_content(login_success_page, "text/html; charset=utf-8");
  });

  const auto session_ok = [&impl](const httplib::Request& req) {
    std::string p_skey, uin;
    for (const auto& [k, v] : split_cookies(req.get_header_value("Cookie"))) {
      if (k == "p_skey") p_skey = v;
      if (k == "uin") uin = v;
    }
    if (p_skey != impl.p_skey || uin != impl.uin_cookie) return false;
    const std::string g_tk = std::to_string(bkn(p_skey));
    const auto count = req.get_param_value_count("g_tk");
    if (count == 0) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (req.get_param_value("g_tk", i) != g_tk) return false;
    return true;
  };

  // VIP info (nickname), GBK inside a callback wrapper.
  server.Get(
      R"(/proxy/domain/([^/]+)/fcg-bin/fcg_get_vipinfo_mobile)",
      [&impl, delay, session_ok, this](const httplib::Request& req, httplib::Response& res) {
        if (!delay()) return;
        if (options_.vip_body) {
          res.set_content(*options_.vip_body, "application/x-javascript; charset=gbk");
          return;
        }
        if (!session_ok(req) || req.get_param_value("uin") != options_.uin) {
          res.set_content(utf8_to_gbk("_Callback({\"code\":-3000,\"message\":\"请先登录\"});"),
                          "application/x-javascript; charset=gbk");
          return;
        }
        std::string nick_json;
        for (const char c : options_.nick) {
          if (c == '"' || c == '\\') nick_json += '\\';
          nick_json += c;
        }
        const std::string body =
            "\r\n  _Callback({\"code\":0,\"subcode\":0,\"message\":\"\",\"data\":{\"uin\":" + options_.uin +
            ",\"nick\":\"" + nick_json + "\",\"vip\":0,\"level\":3,\"score\":120}});\n  ";
        (void)impl;
        res.set_content(utf8_to_gbk(body), "application/x-javascript; charset=gbk");
      });

  // Feeds.
  server.Get(R"(/proxy/domain/([^/]+)/cgi-bin/feeds/feeds2_html_pav_all)", [&impl, delay, session_ok, this](
                                                                               const httplib::Request& req,
                                                                               httplib::Response& res) {
    std::function<void(const RecordedRequest&)> hook;
    RecordedRequest record;
    {
      std::lock_guard lock(impl.mutex);
      ++impl.feeds_requests;
      hook = impl.feeds_hook;
      if (hook) {
        for (auto it = impl.records.rbegin(); it != impl.records.rend(); ++it)
          if (it->target == req.target) {
            record = *it;
            break;
          }
      }
    }
    if (hook) hook(record);
    if (!delay()) return;
    const std::string type = "application/x-javascript; charset=utf-8";
    if (!session_ok(req) || req.get_param_value("uin") != options_.uin) {
      res.set_content(
          R"(_Callback({"code":-3000,"subcode":-4001,"message":"请先登录空间","default":0,"data":{}});)",
          type);
      return;
    }
    long long offset = 0, count = 0;
    try {
      offset = std::stoll(req.get_param_value("offset"));
      count = std::stoll(req.get_param_value("count"));
    } catch (const std::exception&) {
      res.status = 400;
      res.set_content(R"(_Callback({"code":-1,"message":"参数错误","data":{}});)", type);
      return;
    }
    std::optional<FaultKind> fault;
    {
      std::lock_guard lock(impl.mutex);
      const auto it = impl.faults.find(offset);
      if (it != impl.faults.end() && (it->second.count == 0 || it->second.count == count) &&
          it->second.times != 0) {
        fault = it->second.kind;
        if (it->second.times > 0) --it->second.times;
      }
    }
    std::string body;
    if (options_.always_img && !feed_.items.empty()) {
      const std::size_t size = feed_.items.size();
      body = render_escaped_feed_page(impl.escaped_items, static_cast<std::size_t>(offset) % size,
                                      static_cast<std::size_t>(std::max(1LL, count)), options_.uin);
    } else if (options_.always_img) {
      body = R"(_Callback({"code":0,"data":{data:[{html:'\x3Cimg src=\x22x.png\x22\x3E'}]}});)";
    } else {
      body = offset < 0
                 ? render_empty_feed_page(options_.uin)
                 : render_escaped_feed_page(impl.escaped_items, static_cast<std::size_t>(offset),
                                            static_cast<std::size_t>(std::max(0LL, count)), options_.uin);
    }
    if (!fault) {
      res.set_content(body, type);
      return;
    }
    switch (*fault) {
      case FaultKind::throttle:
        res.set_content(
            R"(_Callback({"code":-10000,"subcode":-10000,"message":"使用人数过多，请稍后再试","default":0,"data":{}});)",
            type);
        return;
      case FaultKind::server_error:
        res.status = 500;
        res.set_content("Internal Server Error", "text/plain");
        return;
      case FaultKind::empty_body:
        res.set_content("", type);
        return;
      case FaultKind::invalid_utf8: {
        std::string bad = body;
        bad.insert(bad.size() / 2, "\xC3\x28\xFF");
        res.set_content(bad, type);
        return;
      }
      case FaultKind::stall: {
        auto shared = std::make_shared<std::string>(std::move(body));
        res.set_chunked_content_provider(
            type, [&impl, shared, this](std::size_t offset_in_body, httplib::DataSink& sink) {
              const std::size_t half = shared->size() / 2;
              if (offset_in_body == 0) return sink.write(shared->data(), half);
              if (!impl.pause(options_.stall)) return false;
              if (!sink.write(shared->data() + half, shared->size() - half)) return false;
              sink.done();
              return true;
            });
        return;
      }
      case FaultKind::reset:
        res.set_content_provider(body.size(), type,
                                 [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    }
  });

  // Avatars by account number.
  server.Get("/g", [&impl, delay](const httplib::Request& req, httplib::Response& res) {
    if (!delay()) return;
    const std::string nk = req.get_param_value("nk");
    const std::string key = "avatar:" + nk;
    res.set_content(impl.cached_image(key, [&] { return avatar_png(nk, 100); }), "image/png");
  });

  // Feed pictures, medium ("m") and small ("s").
  const auto picture = [&impl, delay](const httplib::Request& req, httplib::Response& res) {
    if (!delay()) return;
    const std::uint64_t seed = std::stoull(req.matches[1]);
    const std::uint64_t id = std::stoull(req.matches[2]);
    const bool small = req.matches[3] == "s";
    const std::string key = "pic:" + std::to_string(seed) + ":" + std::to_string(id) + (small ? "s" : "m");
    res.set_content(impl.cached_image(key,
                                      [&] {
                                        return small ? picture_png(seed * 1000003 + id, 400, 300)
                                                     : picture_png(seed * 1000003 + id, 800, 600);
                                      }),
                    "image/png");
  };
  server.Get(R"(/qzone_pic/(\d+)/(\d+)/([ms])&ek=1&kp=1)", picture);
  server.Get(R"(/psc/(\d+)/(\d+)!/([ms])/[^/]*)", picture);

  server.Get("/hitokoto/", [&impl, delay](const httplib::Request&, httplib::Response& res) {
    if (!delay()) return;
    std::size_t index;
    {
      std::lock_guard lock(impl.mutex);
      index = impl.quotes_served++ % std::size(quotes);
    }
    const Quote& q = quotes[index];
    res.set_content(std::string("{\"id\":") + std::to_string(index + 1) + ",\"hitokoto\":\"" + q.text +
                        "\",\"type\":\"d\",\"from\":\"" + q.from +
                        "\",\"from_who\":null,\"length\":" + std::to_string(code_points(q.text)) + "}",
                    "application/json; charset=utf-8");
  });

  server.Get("/announcement.md", [delay](const httplib::Request&, httplib::Response& res) {
    if (!delay()) return;
    res.set_content(announcement_markdown, "text/markdown; charset=utf-8");
  });

  server.Get("/sim/scan", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<!doctype html><meta charset=\"utf-8\"><p>Tessaly "
        "本地模拟服务：此二维码会按模拟设置自动确认登录。</p>",
        "text/html; charset=utf-8");
  });

  impl.thread = std::thread([&server] { server.listen_after_bind(); });
  // The socket accepts connections from the bind on; wait for the accept loop
  // so that stop() always finds it running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool parse_scan(const std::string& text, ScanOutcome& outcome, int& after_polls) {
  const auto colon = text.find(':');
  const std::string name = text.substr(0, colon);
  if (name == "confirm")
    outcome = ScanOutcome::confirm;
  else if (name == "refuse")
    outcome = ScanOutcome::refuse;
  else if (name == "expire")
    outcome = ScanOutcome::expire;
  else if (name == "none")
    outcome = ScanOutcome::no_marker;
  else
    return false;
  if (colon != std::string::npos) {
    try {
      after_polls = std::stoi(text.substr(colon + 1));
    } catch (const std::exception&) {
      return false;
    }
    if (after_polls < 1) return false;
  }
  return true;
}

bool parse_fault_kind(const std::string& text, FaultKind& kind) {
  if (text == "throttle")
    kind = FaultKind::throttle;
  else if (text == "500")
    kind = FaultKind::server_error;
  else if (text == "empty")
    kind = FaultKind::empty_body;
  else if (text == "utf8")
    kind = FaultKind::invalid_utf8;
  else if (text == "stall")
    kind = FaultKind::stall;
  else if (text == "reset")
    kind = FaultKind::reset;
  else
    return false;
  return true;
}

}  // namespace tessaly::sim
