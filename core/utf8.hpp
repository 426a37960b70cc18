// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one set of UTF-8 helpers. Well-formed means RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly::utf8 {

inline constexpr char32_t replacement = 0xFFFD;
inline constexpr std::string_view replacement_bytes = "\xEF\xBF\xBD";

inline bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Length of the well-formed sequence at s[0] (1 to 4, an ASCII byte is 1),
// or 0 when it is not one. `left` (at least 1) is the number of bytes from s.
inline std::size_t sequence_length(const unsigned char* s, std::size_t left) {
  const unsigned char b = s[0];
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return (left >= 2 && is_continuation(s[1])) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (left < 3 || !is_continuation(s[1]) || !is_continuation(s[2])) return 0;
    if (b == 0xE0 && s[1] < 0xA0) return 0;  // overlong
    if (b == 0xED && s[1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (left < 4 || !is_continuation(s[1]) || !is_continuation(s[2]) || !is_continuation(s[3])) return 0;
    if (b == 0xF0 && s[1] < 0x90) return 0;  // overlong
    if (b == 0xF4 && s[1] > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

inline std::size_t sequence_length(std::string_view text, std::size_t i) {
  return sequence_length(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
}

// Decodes the code point at text[i]. Returns its length in bytes (1 to 4);
// a malformed sequence gives 1 and U+FFFD, so that each bad byte counts as
// one code point. `valid` tells which case it was.
inline std::size_t decode(std::string_view text, std::size_t i, char32_t& cp, bool& valid) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + i;
  const std::size_t len = sequence_length(s, text.size() - i);
  valid = len != 0;
  switch (len) {
    case 0:
      cp = replacement;
      return 1;
    case 1:
      cp = s[0];
      return 1;
    case 2:
      cp = char32_t(s[0] & 0x1F) << 6 | char32_t(s[1] & 0x3F);
      return 2;
    case 3:
      cp = char32_t(s[0] & 0x0F) << 12 | char32_t(s[1] & 0x3F) << 6 | char32_t(s[2] & 0x3F);
      return 3;
    default:
      cp = char32_t(s[0] & 0x07) << 18 | char32_t(s[1] & 0x3F) << 12 | char32_t(s[2] & 0x3F) << 6 |
           char32_t(s[3] & 0x3F);
      return 4;
  }
}

inline std::size_t decode(std::string_view text, std::size_t i, char32_t& cp) {
  bool valid;
  return decode(text, i, cp, valid);
}

// Writes the code point's UTF-8 form (1 to 4 bytes) to out[0..] and returns
// its length; a surrogate or a value beyond U+10FFFF becomes U+FFFD.
inline std::size_t encode(char32_t cp, char* out) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = replacement;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

inline void append(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, encode(cp, bytes));
}

// Byte offset of code point number `count` (or text.size() when the text is
// shorter).
inline std::size_t offset_of(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  char32_t cp;
  while (count > 0 && i < text.size()) {
    i += decode(text, i, cp);
    --count;
  }
  return i;
}

// Number of code points, each malformed byte counting as one (as decode()
// reads them).
inline std::size_t length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    const std::size_t len = sequence_length(text, i);
    i += len != 0 ? len : 1;
  }
  return n;
}

// True when the whole text is well-formed.
bool is_valid(std::string_view text);

// The text with each maximal ill-formed subpart replaced by one U+FFFD (the
// Unicode "best practice" that browsers and Python follow).
std::string decode_lossy(std::string_view text);

// The 29 white-space code points that Python's str.isspace() and str.strip()
// take: tab to carriage return, U+001C to U+0020, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
inline bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length in bytes of the white-space code point (is_space) at text[i], or 0;
// reads the bytes without decoding, for the parsers' inner loops.
inline std::size_t space_length(std::string_view text, std::size_t i) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + i;
  const std::size_t left = text.size() - i;
  const unsigned char b = s[0];
  if (b < 0x80) return (b == 0x20 || (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x1F)) ? 1 : 0;
  if (b == 0xC2) return (left >= 2 && (s[1] == 0x85 || s[1] == 0xA0)) ? 2 : 0;
  if (left < 3) return 0;
  if (b == 0xE1) return (s[1] == 0x9A && s[2] == 0x80) ? 3 : 0;  // U+1680
  if (b == 0xE2) {
    // U+2000 to U+200A, U+2028, U+2029, U+202F; U+205F
    if (s[1] == 0x80)
      return ((s[2] >= 0x80 && s[2] <= 0x8A) || s[2] == 0xA8 || s[2] == 0xA9 || s[2] == 0xAF) ? 3 : 0;
    if (s[1] == 0x81) return s[2] == 0x9F ? 3 : 0;
    return 0;
  }
  if (b == 0xE3) return (s[1] == 0x80 && s[2] == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

}  // namespace tessaly::utf8
