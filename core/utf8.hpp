// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small UTF-8 helpers shared by the feed parsers. Malformed input is read
// one byte at a time: each bad byte counts as one code point (U+FFFD).
#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

inline bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Decodes the code point at text[i]. Returns its length in bytes (1 to 4);
// a malformed sequence gives 1 and U+FFFD. `valid` tells which case it was.
inline std::size_t decode(std::string_view text, std::size_t i, char32_t& cp, bool& valid) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char b0 = s[i];
  valid = true;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t value;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, value = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, value = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    valid = false;
    cp = replacement;
    return 1;
  }
  if (n - i < len) {
    valid = false;
    cp = replacement;
    return 1;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (!is_continuation(s[i + k])) {
      valid = false;
      cp = replacement;
      return 1;
    }
    value = (value << 6) | (s[i + k] & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    valid = false;
    cp = replacement;
    return 1;
  }
  cp = value;
  return len;
}

inline std::size_t decode(std::string_view text, std::size_t i, char32_t& cp) {
  bool valid;
  return decode(text, i, cp, valid);
}

inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = replacement;
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    append(out, replacement);
  }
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

}  // namespace tessaly::utf8
