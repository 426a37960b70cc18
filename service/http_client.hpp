// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small blocking HTTP GET client on libcurl. Each call uses its own handle,
// so calls from several threads at once are safe. TLS certificates are always
// verified. Every request has a time limit and a body size limit; cookies go
// only to the origin of the request's own URL: a redirect that leaves it is
// refused when the request carries cookies, and https never leads to http.
#include <atomic>
#include <cstddef>
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/timeouts.hpp"

namespace tessaly {

using CookieMap = std::map<std::string, std::string>;
using KeyValues = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;  // may already carry a query string
  KeyValues query;  // form-encoded and appended in order; a key may repeat
  KeyValues cookies;
  KeyValues headers;
  std::chrono::milliseconds connect_timeout{10000};
  // Longest wait for the next bytes of the response (headers or body),
  // counted from the start of the request and from every arrival; zero means
  // none.
  std::chrono::milliseconds read_timeout{30000};
  // Upper bound for the whole exchange, redirects included; zero means none.
  std::chrono::milliseconds total_timeout{60000};
  // Upper bound for the decoded body in bytes (after decompression).
  std::size_t max_body_bytes = mebibytes(1);
  // Redirects are followed hop by hop, at most ten, within the rules above.
  bool follow_redirects = true;
  // When set and it turns true, the transfer is abandoned within a few tens
  // of milliseconds and http_get throws HttpError (cancelled).
  const std::atomic<bool>* cancel = nullptr;
  // Extra CA file to trust (tests with a local https server); empty: system store.
  std::string ca_file;
  // When set, the body of a 2xx answer is handed here piece by piece as it
  // arrives instead of being kept in HttpResponse::body (which stays empty),
  // so that a large file never sits in memory; max_body_bytes still bounds
  // it. Returning false abandons the transfer (HttpError, Kind::other).
  std::function<bool(std::string_view)> body_sink;
};

struct HttpResponse {
  long status = 0;
  std::string body;  // the body bytes
  // Cookies set by the final response's own Set-Cookie headers: a later one
  // with the same name wins; a cookie set already expired is left out.
  CookieMap cookies;
  std::string effective_url;
  // False when nothing marked where the body ends (no Content-Length, not
  // chunked, HTTP/1): only the connection's closing ended it, so it may have
  // been cut short. A body shorter than its declared length, or a chunked
  // body without its last chunk, is an error (HttpError::Kind::other).
  bool framed = true;
};

class HttpError : public std::runtime_error {
 public:
  enum class Kind {
    timeout,
    connect,  // refused, unreachable or no route
    resolve,  // the host name does not resolve
    cancelled,
    too_large,         // the body passed max_body_bytes
    redirect_refused,  // a redirect would have carried cookies elsewhere or left https
    tls,               // the server's certificate could not be verified
    other
  };
  HttpError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Throws HttpError on a transport failure; any HTTP status is returned as is.
// Error texts never hold cookie values or the address.
HttpResponse http_get(const HttpRequest& request);

// Sets the time limits and the size limit of `request` from `limits`.
inline void apply_limits(HttpRequest& request, const RequestLimits& limits) {
  request.connect_timeout = limits.connect;
  request.read_timeout = limits.read;
  request.total_timeout = limits.total;
  request.max_body_bytes = limits.max_body;
}

// application/x-www-form-urlencoded escaping of one key or value.
std::string form_encode(const std::string& text);
// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~ with upper-case hex.
std::string percent_encode(const std::string& text);
// "k=v&k2=v2" with both sides form-encoded, in order.
std::string encode_query(const KeyValues& query);
// The full URL a request is sent to.
std::string request_url(const HttpRequest& request);

// The origin of an absolute http(s) URL: "scheme://host:port" in lower case
// with the port spelled out; empty when the URL cannot be read.
std::string url_origin(const std::string& url);

// Empty when a redirect from `from` to `to` may be followed, else why not:
// https never leads to http, and a request that carries cookies never leaves
// its origin (so the cookies cannot follow it elsewhere).
std::string redirect_refusal(const std::string& from, const std::string& to, bool carries_cookies);

// Reads the cookie map out of raw Set-Cookie header values, in order.
// `now_unix` is the current time in seconds since the epoch.
CookieMap cookies_from_set_cookie(const std::vector<std::string>& set_cookie_values, long long now_unix);

}  // namespace tessaly
