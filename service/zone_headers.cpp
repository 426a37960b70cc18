// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/zone_headers.hpp"

#include <algorithm>

namespace tessaly {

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

// The code point at text[i] and its length in bytes; a malformed sequence
// counts as one U+FFFD per byte.
std::size_t next_code_point(const std::string& text, std::size_t i, std::uint32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t len;
  std::uint32_t value, min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, value = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, value = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, value = b0 & 0x07u, min = 0x10000;
  } else {
    cp = 0xFFFD;
    return 1;
  }
  if (text.size() - i < len) {
    cp = 0xFFFD;
    return 1;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      cp = 0xFFFD;
      return 1;
    }
    value = (value << 6) | (byte(i + k) & 0x3Fu);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    cp = 0xFFFD;
    return 1;
  }
  cp = value;
  return len;
}

// The running value wraps in 32 bits; its low 31 bits equal those of the
// unbounded sum.
std::int64_t hash31(std::uint32_t start, const std::string& text) {
  std::uint32_t t = start;
  std::uint32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    i += next_code_point(text, i, cp);
    t = t + (t << 5) + cp;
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
  return !uin.empty() && std::all_of(uin.begin(), uin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace tessaly
