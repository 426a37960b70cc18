// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/safe_text.hpp"

#include <algorithm>
#include <cstdio>

#include "core/utf8.hpp"
#include "service/http_client.hpp"

namespace tessaly {

namespace {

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
  const std::string text = utf8::decode_lossy(raw.substr(0, window));
  std::string out;
  out.reserve(std::min(text.size(), max_bytes) + 64);
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const std::size_t length = utf8::decode(text, i, cp);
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
