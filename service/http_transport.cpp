// SPDX-License-Identifier: GPL-3.0-or-later
// Transport: one GET on libcurl per hop, driven through a multi handle so
// that the time limits and cancellation are checked every few tens of
// milliseconds whatever the connection does; the size limit is checked on
// every piece of the decoded body; redirects are followed hop by hop here,
// not by libcurl, so that each hop is checked against the origin rule.
#include <algorithm>
#include <ctime>
#include <mutex>

#include <curl/curl.h>

#include "service/http_ascii.hpp"
#include "service/http_client.hpp"

namespace tessaly {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kMaxRedirects = 10;
// Only what libcurl can decode piece by piece into the size check; no
// exotic encodings from a hostile server.
constexpr const char* kAcceptedEncodings = "gzip, deflate";

void global_init_once() {
  static std::once_flag flag;
  std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* curl = nullptr;
  HttpResponse* response = nullptr;
  std::size_t max_body = 0;
  bool too_large = false;
  const std::function<bool(std::string_view)>* sink = nullptr;  // see HttpRequest::body_sink
  std::size_t streamed = 0;
  std::vector<std::string> set_cookies;  // of the latest response only
  bool chunked = false;                  // of the latest response only
  // When the last bytes (header or body) arrived; the read limit counts from here.
  SteadyClock::time_point last_activity;
};

bool is_success(CURL* curl) {
  long status = 0;
  return curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 &&
         status < 300;
}

// A 2xx body handed on as it arrives (HttpRequest::body_sink).
size_t stream_body(Transfer* t, const char* data, size_t n) {
  if (n > t->max_body - std::min(t->max_body, t->streamed)) {
    t->too_large = true;
    return 0;
  }
  if (!(*t->sink)(std::string_view(data, n))) return 0;
  t->streamed += n;
  t->last_activity = SteadyClock::now();
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->sink && is_success(t->curl)) return stream_body(t, data, n);
  std::string& body = t->response->body;
  if (n > t->max_body - std::min(t->max_body, body.size())) {
    t->too_large = true;
    return 0;  // makes libcurl abort the transfer
  }
  if (body.empty()) {
    // One allocation for the whole body when its length is announced.
    curl_off_t length = -1;
    if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
        static_cast<std::size_t>(length) <= t->max_body)
      body.reserve(static_cast<size_t>(length));
  }
  body.append(data, n);
  t->last_activity = SteadyClock::now();
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_activity = SteadyClock::now();
  const std::string_view line(data, size * count);
  if (http_ascii::starts_with_nocase(line, "HTTP/")) {
    t->set_cookies.clear();  // a new response begins (1xx)
    t->chunked = false;
  } else if (http_ascii::starts_with_nocase(line, "transfer-encoding:")) {
    std::string codings = http_ascii::trim(line.substr(18));
    for (char& c : codings) c = http_ascii::to_lower(static_cast<unsigned char>(c));
    t->chunked = codings.find("chunked") != std::string::npos;
  } else if (http_ascii::starts_with_nocase(line, "set-cookie:")) {
    t->set_cookies.push_back(http_ascii::trim(line.substr(11)));
  }
  return size * count;
}

// The handles of one hop, released in the right order.
struct Handles {
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  curl_slist* headers = nullptr;
  bool added = false;
  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    if (added) curl_multi_remove_handle(multi, easy);
    curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

std::string cookie_header(const KeyValues& cookies) {
  std::string header;
  for (const auto& [name, value] : cookies) {
    if (!header.empty()) header += "; ";
    header += name + "=" + value;
  }
  return header;
}

void add_headers(Handles& h, const HttpRequest& request) {
  for (const auto& [name, value] : request.headers)
    h.headers = curl_slist_append(h.headers, (name + ": " + value).c_str());
  // libcurl adds "Accept: */*" unless told otherwise; keep requests as given.
  if (std::none_of(request.headers.begin(), request.headers.end(),
                   [](const auto& header) { return http_ascii::equals_nocase(header.first, "accept"); }))
    h.headers = curl_slist_append(h.headers, "Accept:");
  if (h.headers) curl_easy_setopt(h.easy, CURLOPT_HTTPHEADER, h.headers);
}

// Everything but the cookies; libcurl's own redirect following stays off.
void configure(Handles& h, const HttpRequest& request, const std::string& url, Transfer& transfer) {
  CURL* curl = h.easy;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, kAcceptedEncodings);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  add_headers(h, request);
}

enum class Stop { finished, cancelled, read_limit, total_limit, broken };

// Runs the transfer until it ends, a limit passes or the request is cancelled.
Stop drive(CURLM* multi, Transfer& transfer, const HttpRequest& request, SteadyClock::time_point deadline) {
  constexpr auto tick = std::chrono::milliseconds(25);
  transfer.last_activity = SteadyClock::now();
  int running = 1;
  while (true) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) return Stop::broken;
    if (!running) return Stop::finished;
    if (request.cancel && request.cancel->load()) return Stop::cancelled;
    const auto now = SteadyClock::now();
    if (now >= deadline) return Stop::total_limit;
    const auto idle = now - transfer.last_activity;
    if (request.read_timeout.count() > 0 && idle >= request.read_timeout) return Stop::read_limit;
    auto wait = std::min<SteadyClock::duration>(tick, deadline - now);
    if (request.read_timeout.count() > 0)
      wait = std::min<SteadyClock::duration>(wait, request.read_timeout - idle);
    const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(1, wait_ms)), nullptr);
  }
}

// Messages name the failure only: neither cookies nor the address reach an error text.
[[noreturn]] void throw_stop(Stop stop, const HttpRequest& request) {
  switch (stop) {
    case Stop::cancelled:
      throw HttpError(HttpError::Kind::cancelled, "请求已取消");
    case Stop::read_limit:
      throw HttpError(HttpError::Kind::timeout,
                      "请求超时: " + std::to_string(request.read_timeout.count()) + " 毫秒内没有收到数据");
    case Stop::total_limit:
      throw HttpError(HttpError::Kind::timeout,
                      "请求超时: 超过了 " + std::to_string(request.total_timeout.count()) + " 毫秒的总时限");
    default:
      throw HttpError(HttpError::Kind::other, "网络请求失败");
  }
}

[[noreturn]] void throw_curl_error(CURLcode rc, const Transfer& transfer, const HttpRequest& request) {
  const std::string limit = std::to_string(request.max_body_bytes);
  if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    throw HttpError(HttpError::Kind::too_large, "响应内容超过了 " + limit + " 字节的上限，已中止");
  if (rc == CURLE_OPERATION_TIMEDOUT)
    throw HttpError(HttpError::Kind::timeout, std::string("请求超时: ") + curl_easy_strerror(rc));
  if (rc == CURLE_PEER_FAILED_VERIFICATION)
    throw HttpError(HttpError::Kind::tls,
                    "无法验证服务器的证书，已拒绝连接（为保护登录信息，程序只连接证书可以验证的服务器）");
  if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY)
    throw HttpError(HttpError::Kind::resolve, std::string("无法连接: ") + curl_easy_strerror(rc));
  if (rc == CURLE_COULDNT_CONNECT)
    throw HttpError(HttpError::Kind::connect, std::string("无法连接: ") + curl_easy_strerror(rc));
  throw HttpError(HttpError::Kind::other, std::string("网络请求失败: ") + curl_easy_strerror(rc));
}

// libcurl has already failed a body shorter than its declared length or a
// chunked body without its end; HTTP/2 and later frame every body.
bool is_framed(CURL* curl, const Transfer& transfer) {
  curl_off_t length = -1;
  long version = 0;
  if (transfer.chunked) return true;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    return true;
  return curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
         version >= CURL_HTTP_VERSION_2_0;
}

// The result of one hop: the answer, and where it redirects to (empty: nowhere).
struct Hop {
  HttpResponse response;
  std::string redirect_to;
};

Hop perform_hop(const HttpRequest& request, const std::string& url, bool with_cookies,
                SteadyClock::time_point deadline) {
  Hop hop;
  Handles h;
  if (!h.easy || !h.multi) throw HttpError(HttpError::Kind::other, "无法初始化网络请求");
  Transfer transfer;
  transfer.curl = h.easy;
  transfer.response = &hop.response;
  transfer.max_body = request.max_body_bytes;
  if (request.body_sink) transfer.sink = &request.body_sink;
  configure(h, request, url, transfer);
  const std::string cookies = with_cookies ? cookie_header(request.cookies) : std::string();
  if (!cookies.empty()) curl_easy_setopt(h.easy, CURLOPT_COOKIE, cookies.c_str());

  if (curl_multi_add_handle(h.multi, h.easy) != CURLM_OK)
    throw HttpError(HttpError::Kind::other, "无法初始化网络请求");
  h.added = true;
  const Stop stop = drive(h.multi, transfer, request, deadline);
  CURLcode rc = CURLE_OK;
  bool done = false;
  int pending = 0;
  while (CURLMsg* msg = curl_multi_info_read(h.multi, &pending)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h.easy) {
      rc = msg->data.result;
      done = true;
    }
  }
  if (stop != Stop::finished) throw_stop(stop, request);
  if (!done) throw HttpError(HttpError::Kind::other, "网络请求失败");
  if (rc != CURLE_OK) throw_curl_error(rc, transfer, request);

  curl_easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &hop.response.status);
  hop.response.effective_url = url;
  hop.response.framed = is_framed(h.easy, transfer);
  hop.response.cookies =
      cookies_from_set_cookie(transfer.set_cookies, static_cast<long long>(std::time(nullptr)));
  char* location = nullptr;
  if (hop.response.status >= 300 && hop.response.status < 400 &&
      curl_easy_getinfo(h.easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    hop.redirect_to = location;
  return hop;
}

}  // namespace

HttpResponse http_get(const HttpRequest& request) {
  global_init_once();
  const auto deadline = request.total_timeout.count() > 0 ? SteadyClock::now() + request.total_timeout
                                                          : SteadyClock::time_point::max();
  const std::string first = request_url(request);
  const std::string origin = url_origin(first);
  std::string url = first;
  for (int hops = 0;; ++hops) {
    Hop hop = perform_hop(request, url, !origin.empty() && url_origin(url) == origin, deadline);
    if (!request.follow_redirects || hop.redirect_to.empty()) return std::move(hop.response);
    if (hops >= kMaxRedirects) throw HttpError(HttpError::Kind::other, "网络请求失败: 重定向次数过多");
    const std::string refusal = redirect_refusal(url, hop.redirect_to, !request.cookies.empty());
    if (!refusal.empty()) throw HttpError(HttpError::Kind::redirect_refused, refusal);
    url = std::move(hop.redirect_to);
  }
}

}  // namespace tessaly
