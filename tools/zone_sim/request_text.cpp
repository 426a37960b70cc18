// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zone_sim/request_text.hpp"

#include <cerrno>
#include <stdexcept>

#include <iconv.h>

#include "core/utf8.hpp"

namespace tessaly::sim {

namespace {

// Takes apart the text of a request and makes the bytes and tokens for answers. Queries are cut
// into pairs first and then decoded through url_decode, which relies on hex_value giving 0 to 15
// for a hex digit and -1 for anything else. Cookies are cut in a similar way but stay undecoded.
// Nothing is kept between calls; the token makers only advance the Random they are handed.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass through
// intact.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string url_decode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // Two digits make one byte: "%41" gives 4 * 16 + 1 = 65, 'A'. A '%' without two hex digits
      // after it is copied as it stands.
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
      // Cutting before decoding keeps a %26 or %3D inside a value from splitting it. Only the
      // first '=' counts: "a=b=c" gives "a" and "b=c".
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
    // The last pair has no ';'; taking the end as one moves start past the header and ends the
    // loop.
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
    // iconv may have converted some characters before it failed, so the output is kept before rc
    // is looked at.
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (rc == static_cast<std::size_t>(-1)) {
      // A full buffer is no error: iconv has advanced in and in_left, and the next round goes on
      // from there.
      if (errno == E2BIG) continue;
      // Not encodable in GBK: a question mark instead, then the next character.
      out += '?';
      // Skips the lead byte with its continuation bytes, so a four-byte character costs one '?',
      // not four.
      do {
        ++in, --in_left;
      } while (in_left > 0 && utf8::is_continuation(static_cast<unsigned char>(*in)));
    }
  }
  iconv_close(cd);
  return out;
}

// One draw per character: the same generator state and length give the same token.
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

std::string cookie_value(const std::string& header, const std::string& name) {
  for (const auto& [k, v] : split_cookies(header))
    if (k == name) return v;
  return {};
}

}  // namespace tessaly::sim
