// SPDX-License-Identifier: GPL-3.0-or-later
// Encodings: the escaping of query strings.
#include "service/http_ascii.hpp"
#include "service/http_client.hpp"

namespace tessaly {

namespace {

// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~; with `space_as_plus`
// a space becomes '+', as in form encoding.
std::string escape_bytes(const std::string& text, bool space_as_plus) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Worst case: every byte turns into three characters.
  out.reserve(text.size() * 3);
  // Unsigned, so that bytes from 0x80 up give a valid index into hex: 0xE9 splits into 14 and 9
  // and becomes "%E9".
  for (unsigned char c : text) {
    if (http_ascii::is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (space_as_plus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string percent_encode(const std::string& text) {
  return escape_bytes(text, false);
}

std::string form_encode(const std::string& text) {
  return escape_bytes(text, true);
}

std::string encode_query(const KeyValues& query) {
  std::string out;
  for (const auto& [k, v] : query) {
    // The '=' is written even for an empty key and value, so out is non-empty after the first pair
    // and no separator is lost.
    if (!out.empty()) out += '&';
    out += form_encode(k);
    out += '=';
    out += form_encode(v);
  }
  return out;
}

std::string request_url(const HttpRequest& request) {
  if (request.query.empty()) return request.url;
  const bool has_query = request.url.find('?') != std::string::npos;
  // A URL ending in '?' or '&' needs no further separator. Otherwise "/p" gets "?k=v" and "/p?a=1"
  // gets "&k=v".
  const bool ends_open = !request.url.empty() && (request.url.back() == '?' || request.url.back() == '&');
  return request.url + (ends_open ? "" : (has_query ? "&" : "?")) + encode_query(request.query);
}

}  // namespace tessaly
