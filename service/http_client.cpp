/*
 * Performs one blocking HTTP GET through libcurl and holds the helpers that build query strings,
 * read cookies and check UTF-8. http_get points curl's callbacks at a Transfer on its stack, then
 * drives the transfer in short ticks so that silence or a cancel flag can end it. The header
 * callback gathers raw Set-Cookie values, which become a map only after the transfer succeeded. A
 * failed transfer is thrown as HttpError, while an HTTP error status is returned like any other
 * response. The body is handed over as raw bytes; checking or decoding it as UTF-8 is a separate
 * step for the caller.
 */
#include "service/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <curl/curl.h>

namespace tessaly {

namespace {

// Locale-independent ASCII classes: the window sets the process locale, and
// bytes of UTF-8 text must never count as letters or spaces here.
bool ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool ascii_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool ascii_alpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char ascii_lower(unsigned char c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

// http_get may run on several threads at once; call_once makes the later ones wait until libcurl's
// global setup is done.
void global_init_once() {
  static std::once_flag flag;
  std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the curl callbacks share with http_get. It owns neither pointer target, and it is declared
// before Cleanup there, so it outlives the curl handle that refers to it.
struct Transfer {
  CURL* curl = nullptr;
  const HttpRequest* request = nullptr;
  HttpResponse* response = nullptr;
  std::vector<std::string> set_cookies;  // of the latest response only
  // When the last bytes (header or body) arrived; the read limit counts from here.
  std::chrono::steady_clock::time_point last_activity;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->response->body.empty() && t->curl) {
    // One allocation for the whole body when its length is announced.
    curl_off_t length = -1;
    // The length comes from the server, so it is only a hint: above 64 MiB nothing is reserved and
    // the body simply grows as data arrives.
    if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
        length <= (curl_off_t{64} << 20))
      t->response->body.reserve(static_cast<size_t>(length));
  }
  t->response->body.append(data, size * count);
  t->last_activity = std::chrono::steady_clock::now();
  // libcurl aborts the transfer when a callback returns anything but the number of bytes it was
  // given.
  return size * count;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && ascii_space(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && ascii_space(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (ascii_lower(static_cast<unsigned char>(s[i])) != ascii_lower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Called by libcurl once per header line, status lines included. The data is not null-terminated,
// hence the view with an explicit length.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_activity = std::chrono::steady_clock::now();
  const std::string_view line(data, size * count);
  if (starts_with_nocase(line, "HTTP/")) {
    t->set_cookies.clear();  // a new response begins (redirect or 1xx)
  } else if (starts_with_nocase(line, "set-cookie:")) {
    // 11 is the length of "set-cookie:"; trim also removes the line's closing CR LF.
    t->set_cookies.push_back(trim(line.substr(11)));
  }
  return size * count;
}

// Compares only the first three letters, so "Oct" and "October" both give 9; -1 means no month.
int month_index(const std::string& name) {
  static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int i = 0; i < 12; ++i)
    if (starts_with_nocase(name, months[i])) return i;
  return -1;
}

// Days from 1970-01-01 to a Gregorian date, negative before it. January and February count as
// months of the previous year, which puts the leap day at the end of the year. For 1970-01-01: y =
// 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 584388 + 135080 - 719468 = 0.
long long days_from_civil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Parses the usual cookie date forms; returns false when it cannot.
bool parse_cookie_date(const std::string& text, long long& unix_time) {
  // Tokenise on delimiters as RFC 6265 section 5.1.1 does, loosely.
  int day = -1, month = -1, year = -1, hh = -1, mm = -1, ss = -1;
  std::string token;
  // Sorts one token into the first field it fits: time, then month name, then number. In "Wed, 21
  // Oct 2015 07:28:00 GMT" the words "Wed" and "GMT" fit nothing and are dropped, and the result
  // is 1445412480.
  auto flush = [&] {
    if (token.empty()) return;
    int a, b, c;
    if (hh < 0 && std::sscanf(token.c_str(), "%d:%d:%d", &a, &b, &c) == 3) {
      hh = a, mm = b, ss = c;
    } else if (month < 0 && month_index(token) >= 0 && ascii_alpha(static_cast<unsigned char>(token[0]))) {
      month = month_index(token);
    } else if (ascii_digit(static_cast<unsigned char>(token[0]))) {
      const int v = std::atoi(token.c_str());
      // The first number of at most two digits is the day and the next one the year, so
      // "06-Nov-94" gives day 6 and year 94.
      if (day < 0 && token.size() <= 2)
        day = v;
      else if (year < 0)
        year = v;
    }
    token.clear();
  };
  for (char ch : text) {
    if (ch == ' ' || ch == ',' || ch == '-' || ch == '\t' || ch == '/')
      flush();
    else
      token += ch;
  }
  // The last token has no delimiter after it, so it must be flushed here.
  flush();
  // Two-digit years pivot at 70: 69 becomes 2069, 70 becomes 1970.
  if (year >= 0 && year < 70)
    year += 2000;
  else if (year >= 70 && year < 100)
    year += 1900;
  if (day < 1 || month < 0 || year < 1601 || hh < 0) return false;
  unix_time = days_from_civil(year, static_cast<unsigned>(month + 1), static_cast<unsigned>(day)) * 86400LL +
              hh * 3600LL + mm * 60LL + ss;
  return true;
}

}  // namespace

// Reduces Set-Cookie values, in order of arrival, to the cookies still alive at now_unix. For a
// repeated name the last value decides, whether it sets or removes the cookie.
CookieMap cookies_from_set_cookie(const std::vector<std::string>& values, long long now_unix) {
  CookieMap cookies;
  for (const auto& value : values) {
    const auto semi = value.find(';');
    const std::string pair = value.substr(0, semi);
    const auto eq = pair.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = trim(pair.substr(0, eq));
    if (name.empty()) continue;
    const std::string cookie_value = trim(pair.substr(eq + 1));

    bool expired = false;
    bool has_max_age = false;
    // pos stands on the semicolon before the next attribute and becomes npos after the last one; a
    // value without attributes skips the loop.
    size_t pos = semi;
    while (pos != std::string::npos) {
      const size_t next = value.find(';', pos + 1);
      const std::string attr =
          trim(value.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1));
      pos = next;
      const auto aeq = attr.find('=');
      // Without '=' aeq is npos and substr takes the whole attribute, so a flag such as "Secure"
      // becomes a key with an empty value.
      const std::string key = trim(attr.substr(0, aeq));
      const std::string val = aeq == std::string::npos ? "" : trim(attr.substr(aeq + 1));
      if (starts_with_nocase(key, "max-age") && key.size() == 7) {
        has_max_age = true;
        char* end = nullptr;
        const long long age = std::strtoll(val.c_str(), &end, 10);
        // Assigned rather than combined, so Max-Age wins over Expires in either order:
        // "Max-Age=60" revives a cookie that an earlier Expires marked as expired, and has_max_age
        // blocks a later one. Text that is not a number leaves the verdict as it was.
        if (end != val.c_str()) expired = age <= 0;
      } else if (starts_with_nocase(key, "expires") && key.size() == 7 && !has_max_age) {
        long long when = 0;
        // A date that cannot be read does not expire the cookie.
        if (parse_cookie_date(val, when)) expired = when <= now_unix;
      }
    }
    if (expired) {
      cookies.erase(name);  // a later expiring cookie overrides an earlier one
    } else {
      cookies[name] = cookie_value;
    }
  }
  return cookies;
}

namespace {

// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~; with `space_as_plus`
// a space becomes '+', as in form encoding.
std::string escape_bytes(const std::string& text, bool space_as_plus) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // The unsigned type keeps bytes from 0x80 up usable as table indexes: C3 A9 becomes "%C3%A9".
  for (unsigned char c : text) {
    if (ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (space_as_plus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string percent_encode(const std::string& text) {
  return escape_bytes(text, false);
}

std::string form_encode(const std::string& text) {
  return escape_bytes(text, true);
}

// Pairs are written in the container's order and repeated keys are kept, each with its own value.
std::string encode_query(const KeyValues& query) {
  std::string out;
  for (const auto& [k, v] : query) {
    if (!out.empty()) out += '&';
    out += form_encode(k);
    out += '=';
    out += form_encode(v);
  }
  return out;
}

std::string request_url(const HttpRequest& request) {
  if (request.query.empty()) return request.url;
  const bool has_query = request.url.find('?') != std::string::npos;
  // A URL that already ends in '?' or '&' needs no separator: "/p" gets '?', "/p?a=1" gets '&',
  // "/p?" gets nothing.
  const bool ends_open = !request.url.empty() && (request.url.back() == '?' || request.url.back() == '&');
  return request.url + (ends_open ? "" : (has_query ? "&" : "?")) + encode_query(request.query);
}

HttpResponse http_get(const HttpRequest& request) {
  global_init_once();
  HttpResponse response;
  Transfer transfer;
  transfer.request = &request;
  transfer.response = &response;

  CURL* curl = curl_easy_init();
  CURLM* multi = curl_multi_init();
  // Releases the handles on every way out, exceptions included. The easy handle must leave the
  // multi handle before either is destroyed, and the header list must stay alive until the
  // transfer is over, since curl does not copy it.
  struct Cleanup {
    CURL* c;
    CURLM* m;
    curl_slist* h = nullptr;
    bool added = false;
    ~Cleanup() {
      if (added) curl_multi_remove_handle(m, c);
      curl_slist_free_all(h);
      if (c) curl_easy_cleanup(c);
      if (m) curl_multi_cleanup(m);
    }
  } cleanup{curl, multi};
  if (!curl || !multi) throw HttpError(HttpError::Kind::other, "无法初始化网络请求");
  transfer.curl = curl;

  const std::string url = request_url(request);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for its time-outs, which would be unsafe with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  // With zero or less there is no limit on the whole transfer; the read limit below still applies.
  if (request.total_timeout.count() > 0)
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

  for (const auto& [name, value] : request.headers)
    cleanup.h = curl_slist_append(cleanup.h, (name + ": " + value).c_str());
  // libcurl adds "Accept: */*" unless told otherwise; keep requests as given.
  if (std::none_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
        // The length test keeps "Accept-Encoding" and the like from counting as Accept. A name
        // with a colon and no value tells libcurl to leave out its own header.
        return starts_with_nocase(h.first, "accept") && h.first.size() == 6;
      }))
    cleanup.h = curl_slist_append(cleanup.h, "Accept:");
  if (cleanup.h) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, cleanup.h);

  std::string cookie_header;
  for (const auto& [name, value] : request.cookies) {
    if (!cookie_header.empty()) cookie_header += "; ";
    cookie_header += name + "=" + value;
  }
  if (!cookie_header.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookie_header.c_str());

  // Driven through a multi handle so that the read limit and cancellation are
  // checked every few tens of milliseconds, whatever the connection does.
  using Clock = std::chrono::steady_clock;
  constexpr auto tick = std::chrono::milliseconds(25);
  bool timed_out = false, cancelled = false;
  // The read limit starts here, before connecting, so it also bounds the connection phase and the
  // wait for the first byte.
  transfer.last_activity = Clock::now();
  if (curl_multi_add_handle(multi, curl) != CURLM_OK)
    throw HttpError(HttpError::Kind::other, "无法初始化网络请求");
  cleanup.added = true;
  int running = 1;
  while (true) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    // Tested before the cancel flag, so a transfer that has just finished is still delivered.
    if (!running) break;
    if (request.cancel && request.cancel->load()) {
      cancelled = true;
      break;
    }
    const auto idle = Clock::now() - transfer.last_activity;
    if (request.read_timeout.count() > 0 && idle >= request.read_timeout) {
      timed_out = true;
      break;
    }
    auto wait = tick;
    // Sleeps no longer than the read limit leaves: with 10 ms left the wait is 10, not 25.
    // Rounding up and the minimum of 1 prevent a busy loop when less than a millisecond remains.
    if (request.read_timeout.count() > 0)
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(request.read_timeout - idle));
    // Returns early when the socket has activity, so the tick slows no download; it only bounds
    // how late a cancel or time-out is noticed.
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(1, wait.count())), nullptr);
  }

  CURLcode rc = CURLE_OK;
  bool done = false;
  int pending = 0;
  // curl_multi_perform reports only its own errors; the result of the transfer itself arrives as a
  // message.
  while (CURLMsg* msg = curl_multi_info_read(multi, &pending)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) {
      rc = msg->data.result;
      done = true;
    }
  }
  // Messages name the failure only: neither cookies nor the address reach an error text.
  if (cancelled) throw HttpError(HttpError::Kind::cancelled, "请求已取消");
  if (timed_out)
    throw HttpError(HttpError::Kind::timeout,
                    "请求超时: " + std::to_string(request.read_timeout.count()) + " 毫秒内没有收到数据");
  if (!done) throw HttpError(HttpError::Kind::other, "网络请求失败");
  if (rc != CURLE_OK) {
    // Covers the connect and total limits, which libcurl enforces itself; the read limit was
    // handled above.
    if (rc == CURLE_OPERATION_TIMEDOUT)
      throw HttpError(HttpError::Kind::timeout, std::string("请求超时: ") + curl_easy_strerror(rc));
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY)
      throw HttpError(HttpError::Kind::connect, std::string("无法连接: ") + curl_easy_strerror(rc));
    throw HttpError(HttpError::Kind::other, std::string("网络请求失败: ") + curl_easy_strerror(rc));
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  // The string belongs to the curl handle, so it is copied before Cleanup frees it.
  if (effective) response.effective_url = effective;
  response.cookies =
      cookies_from_set_cookie(transfer.set_cookies, static_cast<long long>(std::time(nullptr)));
  return response;
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
size_t utf8_sequence_length(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  const size_t n = s.size();
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) return (i + 1 < n && (b(i + 1) & 0xC0) == 0x80) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (i + 2 >= n) return 0;
    const unsigned char c1 = b(i + 1);
    if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
    // After E0 a second byte below A0 would be overlong; after ED one from A0 up would encode a
    // surrogate (U+D800 to U+DFFF).
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 >= 0xA0) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (i + 3 >= n) return 0;
    const unsigned char c1 = b(i + 1);
    if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80) return 0;
    // After F0 a second byte below 90 would be overlong; after F4 one from 90 up would exceed
    // U+10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// How many bytes of an invalid sequence at s[i] make up one maximal subpart,
// so that the replacement follows the usual "one U+FFFD per maximal subpart".
size_t invalid_subpart_length(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t need = 0;
  // The range allowed for the second byte, narrowed below for the same lead bytes that
  // utf8_sequence_length treats specially; the two functions must agree.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    need = 1;
  else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte or an impossible lead byte is replaced alone.
    return 1;
  }
  size_t k = 1;
  while (k <= need && i + k < s.size()) {
    const unsigned char ck = b(i + k);
    if (k == 1 ? (ck < lo || ck > hi) : ((ck & 0xC0) != 0x80)) break;
    ++k;
  }
  // At least 1, so the decoding loop moves forward. E2 82 41 gives 2: one replacement for E2 82,
  // then "A" is read normally. ED A0 80 gives 1 three times.
  return k;
}

}  // namespace

// Stops at the first malformed sequence, one cut off at the end included; empty input is valid.
bool is_valid_utf8(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t len = utf8_sequence_length(bytes, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string decode_utf8_lossy(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t len = utf8_sequence_length(bytes, i);
    if (len) {
      out.append(bytes, i, len);
      i += len;
    } else {
      // These three bytes are U+FFFD in UTF-8, so the result is valid whatever came in, and valid
      // input comes back unchanged.
      out += "\xEF\xBF\xBD";
      i += invalid_subpart_length(bytes, i);
    }
  }
  return out;
}

}  // namespace tessaly
