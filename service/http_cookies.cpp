// SPDX-License-Identifier: GPL-3.0-or-later
// Cookies: reading Set-Cookie answers, and the origin rule that keeps each
// cookie with the origin it belongs to.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <curl/curl.h>

#include "service/http_ascii.hpp"
#include "service/http_client.hpp"

namespace tessaly {

namespace {

// Matches on the prefix, so "October" gives 9 just as "Oct" does. The result counts from zero, and
// -1 means no month.
int month_index(const std::string& name) {
  static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int i = 0; i < 12; ++i)
    if (http_ascii::starts_with_nocase(name, months[i])) return i;
  return -1;
}

// Days from 1970-01-01 to the given date, negative before it. Years are counted from March, so
// January and February belong to the year before and a leap day falls at the year's end.
// 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
// 719468 = 0.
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
  // Sorts one token into the first field it fits. "21 Oct 2015 07:28:00 GMT" fills day, month,
  // year and time, and "GMT" matches nothing and is dropped. The time must be tried first, or its
  // leading digits would be taken for a year.
  auto flush = [&] {
    if (token.empty()) return;
    int a, b, c;
    if (hh < 0 && std::sscanf(token.c_str(), "%d:%d:%d", &a, &b, &c) == 3) {
      hh = a, mm = b, ss = c;
    } else if (month < 0 && month_index(token) >= 0 &&
               http_ascii::is_alpha(static_cast<unsigned char>(token[0]))) {
      month = month_index(token);
    } else if (http_ascii::is_digit(static_cast<unsigned char>(token[0]))) {
      const int v = std::atoi(token.c_str());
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
  // The text rarely ends in a delimiter, so the last token is still waiting here.
  flush();
  // Two-digit years: 15 becomes 2015 and 94 becomes 1994.
  if (year >= 0 && year < 70)
    year += 2000;
  else if (year >= 70 && year < 100)
    year += 1900;
  // A date without a day, month, year or time is refused, which leaves the caller's expiry verdict
  // as it was.
  if (day < 1 || month < 0 || year < 1601 || hh < 0) return false;
  unix_time = days_from_civil(year, static_cast<unsigned>(month + 1), static_cast<unsigned>(day)) * 86400LL +
              hh * 3600LL + mm * 60LL + ss;
  return true;
}

}  // namespace

CookieMap cookies_from_set_cookie(const std::vector<std::string>& values, long long now_unix) {
  CookieMap cookies;
  for (const auto& value : values) {
    const auto semi = value.find(';');
    // Without a ';' this takes the whole value, and the attribute loop below never runs. Only the
    // first '=' splits the pair, so "a=b=c" gives the value "b=c".
    const std::string pair = value.substr(0, semi);
    const auto eq = pair.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = http_ascii::trim(pair.substr(0, eq));
    if (name.empty()) continue;
    const std::string cookie_value = http_ascii::trim(pair.substr(eq + 1));

    bool expired = false;
    bool has_max_age = false;
    size_t pos = semi;
    while (pos != std::string::npos) {
      const size_t next = value.find(';', pos + 1);
      // When the value ends in ';', pos + 1 equals its length; substr then yields an empty
      // attribute, which matches neither key.
      const std::string attr = http_ascii::trim(
          value.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1));
      pos = next;
      const auto aeq = attr.find('=');
      const std::string key = http_ascii::trim(attr.substr(0, aeq));
      const std::string val = aeq == std::string::npos ? "" : http_ascii::trim(attr.substr(aeq + 1));
      // Prefix match plus equal length makes this a whole-word comparison. A numeric Max-Age
      // outranks Expires in either order: it overwrites an earlier verdict, and has_max_age shuts
      // out a later Expires.
      if (http_ascii::starts_with_nocase(key, "max-age") && key.size() == 7) {
        has_max_age = true;
        char* end = nullptr;
        const long long age = std::strtoll(val.c_str(), &end, 10);
        if (end != val.c_str()) expired = age <= 0;
      } else if (http_ascii::starts_with_nocase(key, "expires") && key.size() == 7 && !has_max_age) {
        long long when = 0;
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

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// libcurl allocates the text, so it is copied and then released with curl_free. A part that is
// missing or cannot be read comes back empty.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = http_ascii::to_lower(static_cast<unsigned char>(c));
  return text;
}

}  // namespace

std::string url_origin(const std::string& url) {
  const std::unique_ptr<CURLU, UrlFree> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  const std::string scheme = lower(url_part(handle.get(), CURLUPART_SCHEME));
  const std::string host = lower(url_part(handle.get(), CURLUPART_HOST));
  const std::string port = url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if ((scheme != "http" && scheme != "https") || host.empty()) return {};
  return scheme + "://" + host + ":" + port;
}

std::string redirect_refusal(const std::string& from, const std::string& to, bool carries_cookies) {
  const std::string from_origin = url_origin(from);
  const std::string to_origin = url_origin(to);
  // This check comes first so that two unreadable URLs, both with an empty origin, can never count
  // as the same origin below.
  if (to_origin.empty()) return "重定向的目标不是 http 或 https 地址，已拒绝";
  if (http_ascii::starts_with_nocase(from_origin, "https:") &&
      !http_ascii::starts_with_nocase(to_origin, "https:"))
    return "重定向从 https 转到了 http，已拒绝";
  // Scheme and port are part of the origin, so with cookies even http to https on the same host is
  // refused. The returned text becomes the HttpError message in http_get.
  if (carries_cookies && to_origin != from_origin) return "重定向指向另一个站点，为保护登录信息已拒绝";
  return {};
}

}  // namespace tessaly
