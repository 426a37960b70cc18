// SPDX-License-Identifier: GPL-3.0-or-later
// Encodings: the escaping of query strings, and reading answers as UTF-8.
#include "core/utf8.hpp"
#include "service/http_ascii.hpp"
#include "service/http_client.hpp"

namespace tessaly {

namespace {

// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~; with `space_as_plus`
// a space becomes '+', as in form encoding.
std::string escape_bytes(const std::string& text, bool space_as_plus) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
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
  const bool ends_open = !request.url.empty() && (request.url.back() == '?' || request.url.back() == '&');
  return request.url + (ends_open ? "" : (has_query ? "&" : "?")) + encode_query(request.query);
}

namespace {

// How many bytes of an invalid sequence at s[i] make up one maximal subpart,
// so that the replacement follows the usual "one U+FFFD per maximal subpart".
size_t invalid_subpart_length(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    need = 1;
  else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t k = 1;
  while (k <= need && i + k < s.size()) {
    const unsigned char ck = b(i + k);
    if (k == 1 ? (ck < lo || ck > hi) : ((ck & 0xC0) != 0x80)) break;
    ++k;
  }
  return k;
}

}  // namespace

bool is_valid_utf8(const std::string& bytes) {
  char32_t cp = 0;
  bool valid = true;
  for (std::size_t i = 0; i < bytes.size() && valid;) i += utf8::decode(bytes, i, cp, valid);
  return valid;
}

std::string decode_utf8_lossy(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp = 0;
  bool valid = true;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = utf8::decode(bytes, i, cp, valid);
    if (valid) {
      out.append(bytes, i, len);
      i += len;
    } else {
      utf8::append(out, utf8::replacement);
      i += invalid_subpart_length(bytes, i);
    }
  }
  return out;
}

}  // namespace tessaly
