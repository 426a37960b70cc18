// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/zone_headers.hpp"

#include <algorithm>

#include "core/utf8.hpp"

namespace tessaly {

// Builds the fixed browser header set and turns cookie values into what requests carry: two hashes
// that share one loop and differ only in their start value, and an account number stripped of its
// prefix. Each function works from its arguments alone. normalize_uin() does not check its result,
// so is_account_uin() has to accept it before it serves as an account number.
KeyValues headers(const Endpoints& endpoints) {
  return {
      {"authority", host_of(endpoints.profile_host)},
      {"accept",
       "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,"
       "application/signed-exchange;v=b3;q=0.7"},
      {"accept-language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6"},
      {"cache-control", "no-cache"},
      {"pragma", "no-cache"},
      {"sec-ch-ua", R"("Not A(Brand";v="99", "Microsoft Edge";v="121", "Chromium";v="121")"},
      {"sec-ch-ua-mobile", "?0"},
      {"sec-ch-ua-platform", R"("Windows")"},
      {"sec-fetch-dest", "document"},
      {"sec-fetch-mode", "navigate"},
      {"sec-fetch-site", "none"},
      {"sec-fetch-user", "?1"},
      {"upgrade-insecure-requests", "1"},
      {"user-agent",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/18.1 Safari/605.1.15"},
  };
}

namespace {

// The running value wraps in 32 bits; its low 31 bits equal those of the
// unbounded sum.
std::int64_t hash31(std::uint32_t start, const std::string& text) {
  std::uint32_t t = start;
  char32_t cp;
  // A malformed sequence counts as one U+FFFD per byte.
  for (std::size_t i = 0; i < text.size();) {
    i += utf8::decode(text, i, cp);
    // This is t * 33 plus the code point; unsigned arithmetic wraps instead of overflowing. From
    // 5381, "a" gives 5381 * 33 + 97 = 177670.
    t = t + (t << 5) + std::uint32_t(cp);
  }
  return static_cast<std::int64_t>(t & 0x7FFFFFFFu);
}

}  // namespace

std::int64_t bkn(const std::string& text) {
  return hash31(5381, text);
}

std::int64_t ptqrToken(const std::string& text) {
  return hash31(0, text);
}

std::string normalize_uin(const std::string& uin_cookie) {
  std::string out;
  out.reserve(uin_cookie.size());
  for (std::size_t i = 0; i < uin_cookie.size();) {
    // An "o" is dropped wherever it stands, but zeros go only right after one: "o0120o05" gives
    // "1205".
    if (uin_cookie[i] == 'o') {
      ++i;
      while (i < uin_cookie.size() && uin_cookie[i] == '0') ++i;
    } else {
      out += uin_cookie[i++];
    }
  }
  return out;
}

bool is_account_uin(const std::string& uin) {
  // all_of is true for an empty range, so empty text needs its own test.
  return !uin.empty() && std::all_of(uin.begin(), uin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace tessaly
