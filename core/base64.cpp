// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base64.hpp"

#include <array>

namespace tessaly {

namespace {

// Converts between bytes and Base64 text by packing three bytes, or four 6-bit digits, into one
// 24-bit value per group. This alphabet drives both directions: the encoder indexes it by digit,
// and the decoder looks symbols up in an inverse table built from it at compile time.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> decoding_table() {
  std::array<signed char, 256> table{};
  // Zero is the digit of 'A', so bytes outside the alphabet need a different mark.
  for (auto& value : table) value = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
  return table;
}

constexpr auto kTable = decoding_table();

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // The cast stops bytes from 0x80 up being sign-extended over the rest of the group. Absent
    // bytes stay zero: "M" gives 0x4D0000, digits 19 and 16, hence "TQ==".
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) value |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    out += left > 1 ? kAlphabet[(value >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[value & 63] : '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string symbols;
  symbols.reserve(text.size());
  for (const char c : text) {
    if (!is_space(c)) symbols += c;
  }
  // Empty or all-blank input passes and yields an empty string, not nullopt.
  if (symbols.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(symbols.size() / 4 * 3);
  for (std::size_t i = 0; i < symbols.size(); i += 4) {
    const bool last = i + 4 == symbols.size();
    int padding = 0;
    unsigned value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = symbols[i + k];
      int digit;
      if (c == '=') {
        // Padding only at the end of the last group, at most two.
        if (!last || k < 2) return std::nullopt;
        ++padding;
        digit = 0;
      } else {
        // A digit after padding is refused, as in "TQ=A".
        if (padding > 0) return std::nullopt;
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): -1 marks a non-digit
        digit = kTable[static_cast<unsigned char>(c)];
        if (digit < 0) return std::nullopt;
      }
      value = (value << 6) | static_cast<unsigned>(digit);
    }
    // Each "=" drops one trailing byte: "TQ==" has two, so only "M" is written.
    out += static_cast<char>((value >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((value >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(value & 0xFF);
  }
  return out;
}

}  // namespace tessaly
