// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/feed_payload.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "core/utf8.hpp"
#include "parsing/payload_entries.hpp"

namespace tessaly {

namespace {

// The payload's trailer after the last item's HTML, in code points.
constexpr std::size_t trailer_length = 37;
// Where the cut begins when the start marker is missing: the not-found
// position -1 plus the length of "html:'".
constexpr std::size_t missing_start_index = 5;

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Byte range [first, last) of the cut in `text`, found by walking back 37
// code points from the end; `text` must be well-formed UTF-8.
std::pair<std::size_t, std::size_t> cut_bounds_valid(std::string_view text, std::string_view start) {
  std::size_t last = text.size();
  for (std::size_t k = 0; k < trailer_length; ++k) {
    if (last == 0) return {0, 0};  // 37 code points or fewer
    do {
      --last;
    } while (last > 0 && utf8::is_continuation(static_cast<unsigned char>(text[last])));
  }
  const std::size_t found = text.find(start);
  const std::size_t first =
      found == std::string_view::npos ? utf8::offset_of(text, missing_start_index) : found + start.size();
  if (first >= last) return {0, 0};
  return {first, last};
}

// The same for any bytes: each malformed byte counts as one code point.
std::pair<std::size_t, std::size_t> cut_bounds_any(std::string_view text, std::string_view start) {
  std::size_t count = 0;
  char32_t cp;
  for (std::size_t i = 0; i < text.size(); i += utf8::decode(text, i, cp)) ++count;
  if (count <= trailer_length) return {0, 0};
  const std::size_t last = utf8::offset_of(text, count - trailer_length);
  const std::size_t found = text.find(start);
  const std::size_t first =
      found == std::string_view::npos ? utf8::offset_of(text, missing_start_index) : found + start.size();
  if (first >= last) return {0, 0};
  return {first, last};
}

// Control characters cut libxml2's parse short (a NUL ends the page), so
// none reaches it but the tab, the line feed and the carriage return.
bool is_dropped_control(char32_t cp) {
  return cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r';
}

std::string collapse_spaces(std::string_view text) {
  std::string out(text.size(), '\0');
  char* o = out.data();
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::size_t len = utf8::space_length(text, i);
    if (len == 0) {
      *o++ = text[i++];
      continue;
    }
    while (i < n && (len = utf8::space_length(text, i)) != 0) i += len;
    *o++ = ' ';
  }
  out.resize(std::size_t(o - out.data()));
  return out;
}

// Steps 3 and 4 of the payload extraction in one pass: every white-space run
// becomes one plain space, and the JavaScript escapes are decoded as they
// appear in that collapsed text. A backslash at a position in `plain` is an
// ordinary character. Works in place: reads data[first, last) and writes
// from data[0], which never overtakes the reading (no step makes the text
// longer); returns the length written.
std::size_t collapse_and_unescape(char* data, std::size_t first, std::size_t last,
                                  const std::vector<std::size_t>& plain) {
  const std::string_view text(data + first, last - first);
  char* o = data;
  const std::size_t n = text.size();
  std::size_t mark = 0;
  auto is_plain = [&](std::size_t pos) {
    while (mark < plain.size() && plain[mark] < pos) ++mark;
    return mark < plain.size() && plain[mark] == pos;
  };
  auto hex4 = [&](std::size_t pos) -> long {
    if (pos > n || n - pos < 4) return -1;
    long v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int h = hex_value(static_cast<unsigned char>(text[pos + k]));
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  };
  auto put = [&](char32_t cp) { o += utf8::encode(cp, o); };  // never more bytes than were read
  auto skip_spaces = [&](std::size_t i) {
    std::size_t len;
    while (i < n && (len = utf8::space_length(text, i)) != 0) i += len;
    return i;
  };

  std::size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Fast path: bytes that start neither white space nor an escape.
    if (b > 0x20 && b != '\\' && b != 0xC2 && (b < 0xE1 || b > 0xE3)) {
      *o++ = static_cast<char>(b);
      ++i;
      continue;
    }
    if (utf8::space_length(text, i) != 0) {
      i = skip_spaces(i);
      *o++ = ' ';
      continue;
    }
    if (b != '\\') {
      if (!is_dropped_control(b)) *o++ = static_cast<char>(b);
      ++i;
      continue;
    }
    if (is_plain(i)) {
      *o++ = '\\';
      ++i;
      continue;
    }
    if (i + 1 >= n) break;                       // a lone backslash at the end is dropped
    if (utf8::space_length(text, i + 1) != 0) {  // an escaped space (run): one space
      i = skip_spaces(i + 1);
      *o++ = ' ';
      continue;
    }
    const char e = text[i + 1];
    char simple = 0;
    switch (e) {
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case 'b':
      case 'f':
      case 'v':
        i += 2;  // a control character: dropped
        continue;
      default:
        break;
    }
    if (simple) {
      *o++ = simple;
      i += 2;
      continue;
    }
    if (e == 'u') {
      const long v = hex4(i + 2);
      if (v < 0) {
        *o++ = 'u';
        i += 2;
        continue;
      }
      i += 6;
      char32_t cp = static_cast<char32_t>(v);
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        long low = -1;
        if (i + 1 < n && text[i] == '\\' && text[i + 1] == 'u' && !is_plain(i)) low = hex4(i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
          i += 6;
        } else {
          cp = utf8::replacement;
        }
      } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        cp = utf8::replacement;
      }
      if (!is_dropped_control(cp)) put(cp);
      continue;
    }
    // Any other escaped character stands for itself (a whole code point; a
    // plain backslash included).
    char32_t cp;
    const std::size_t len = utf8::decode(text, i + 1, cp);
    if (!is_dropped_control(cp))
      for (std::size_t k = 0; k < len; ++k) *o++ = text[i + 1 + k];
    i += 1 + len;
  }
  return std::size_t(o - data);
}

}  // namespace

std::string extract_string_between(const std::string& text, const std::string& start,
                                   const std::string& /*end*/) {
  const auto [first, last] = cut_bounds_any(text, start);
  return text.substr(first, last - first);
}

std::string replace_multiple_spaces(const std::string& text) {
  return collapse_spaces(text);
}

namespace {

// Step 1 of the payload extraction over `body`: the text, and where a
// backslash came from \x5C (a plain character for the later steps).
struct Unhexed {
  std::string text;
  std::vector<std::size_t> plain_backslashes;
};

Unhexed unhex(std::string_view body) {
  const auto* s = reinterpret_cast<const unsigned char*>(body.data());
  const std::size_t n = body.size();
  Unhexed out;
  std::string& text = out.text;
  text.assign(n, '\0');
  std::size_t o = 0;
  char* d = text.data();

  // Malformed UTF-8 is made well-formed on the way. Only a malformed byte
  // (one byte in, three out) makes the text longer.
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80 && b != '\\') {
      d[o++] = static_cast<char>(b);
      ++i;
      continue;
    }
    if (b == '\\') {
      if (n - i >= 4 && s[i + 1] == 'x') {
        const int hi = hex_value(s[i + 2]);
        const int lo = hex_value(s[i + 3]);
        if (hi >= 0 && lo >= 0) {
          const unsigned cp = unsigned(hi * 16 + lo);
          if (cp == '\\') out.plain_backslashes.push_back(o);
          o += utf8::encode(cp, d + o);
          i += 4;
          continue;
        }
      }
      d[o++] = '\\';
      ++i;
      continue;
    }
    const std::size_t len = utf8::sequence_length(s + i, n - i);
    if (len != 0) {
      for (std::size_t k = 0; k < len; ++k) d[o++] = static_cast<char>(s[i + k]);
      i += len;
      continue;
    }
    // One malformed byte becomes U+FFFD.
    if (text.size() - o < 3 + (n - i - 1)) {
      text.resize(text.size() + (n - i) + 64);
      d = text.data();
    }
    o += utf8::encode(utf8::replacement, d + o);
    ++i;
  }
  text.resize(o);
  return out;
}

}  // namespace

std::string process_old_html(const std::string& body) {
  // One buffer for the whole extraction: step 1 writes it, the cut is a
  // range of it, and steps 3 and 4 rewrite that range to its front.
  Unhexed u = unhex(body);
  std::string& text = u.text;

  // Step 2: the cut.
  const auto [first, last] = cut_bounds_valid(text, "html:'");
  if (first >= last) return {};
  std::vector<std::size_t> marks;
  for (const std::size_t pos : u.plain_backslashes)
    if (pos >= first && pos < last) marks.push_back(pos - first);

  // Steps 3 and 4: white space, then the remaining escapes.
  text.resize(collapse_and_unescape(text.data(), first, last, marks));
  return text;
}

std::string decode_item_html(std::string_view raw) {
  Unhexed u = unhex(raw);
  u.text.resize(collapse_and_unescape(u.text.data(), 0, u.text.size(), u.plain_backslashes));
  return u.text;
}

}  // namespace tessaly
