#include "service/safe_text.hpp"

#include <algorithm>
#include <cstdio>

#include "service/http_client.hpp"

namespace tessaly {

namespace {

// Decodes the code point at text[i] of well-formed UTF-8 and its length.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t cp = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  return cp;
}

// Characters that steer a terminal or reorder what is shown.
bool must_escape(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F;
}

std::string escaped(char32_t cp) {
  switch (cp) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  char buf[16];
  if (cp < 0x80)
    std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(cp));
  else
    std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
  return buf;
}

}  // namespace

std::string printable_excerpt(std::string_view raw, std::size_t max_bytes) {
  // No more of a huge text is decoded than can be shown.
  const std::size_t window = std::min(raw.size(), max_bytes + 16);
  const std::string text = decode_utf8_lossy(std::string(raw.substr(0, window)));
  std::string out;
  out.reserve(std::min(text.size(), max_bytes) + 64);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 1;
    const char32_t cp = code_point_at(text, i, length);
    const std::string piece = must_escape(cp) ? escaped(cp) : text.substr(i, length);
    if (out.size() + piece.size() > max_bytes) break;
    out += piece;
    i += length;
  }
  // What was left out, counted in bytes of the text as received.
  if (i < text.size() || window < raw.size())
    out += "…（另有 " + std::to_string(raw.size() - std::min(raw.size(), i)) + " 字节未显示）";
  return out;
}

std::string without_secrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

}  // namespace tessaly
