// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/utf8.hpp"

namespace tessaly::utf8 {

namespace {

// How many bytes of the ill-formed sequence at s[0] make up one maximal
// subpart: the lead byte and the continuation bytes that could still have
// completed it.
std::size_t maximal_subpart_length(const unsigned char* s, std::size_t left) {
  const unsigned char c = s[0];
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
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
  std::size_t k = 1;
  while (k <= need && k < left) {
    const unsigned char ck = s[k];
    if (k == 1 ? (ck < lo || ck > hi) : !is_continuation(ck)) break;
    ++k;
  }
  return k;
}

}  // namespace

bool is_valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = sequence_length(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string decode_lossy(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = sequence_length(s + i, text.size() - i);
    if (len != 0) {
      out.append(text, i, len);
      i += len;
    } else {
      out += replacement_bytes;
      i += maximal_subpart_length(s + i, text.size() - i);
    }
  }
  return out;
}

}  // namespace tessaly::utf8
