/*
 * Turns padded Base64 text back into bytes in two passes. White space is first stripped into a
 * separate string, then each group of four symbols is packed into 24 bits and split into up to
 * three bytes. Symbols are looked up in a table built at compile time, and the first bad one
 * abandons the whole result, so a caller gets no partial output.
 */
#include "archive/base64.hpp"

#include <array>

namespace tessaly::archive {

namespace {

constexpr std::array<signed char, 256> decoding_table() {
  std::array<signed char, 256> table{};
  for (auto& value : table) value = -1;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    // The cast keeps the index in 0..255 where plain char is signed.
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  }
  return table;
}

constexpr auto kTable = decoding_table();

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  std::string symbols;
  symbols.reserve(text.size());
  for (const char c : text) {
    if (!is_space(c)) symbols += c;
  }
  // Empty or all-blank text passes this check and decodes to an empty string, not to nullopt.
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
        // A digit after padding, as in "QQ=A", is refused.
        if (padding > 0) return std::nullopt;
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): -1 marks a non-digit
        digit = kTable[static_cast<unsigned char>(c)];
        if (digit < 0) return std::nullopt;
      }
      value = (value << 6) | static_cast<unsigned>(digit);
    }
    // "QUI=" packs to 0x414200 with one padding symbol, so two bytes come out: "AB".
    out += static_cast<char>((value >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((value >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(value & 0xFF);
  }
  return out;
}

}  // namespace tessaly::archive
