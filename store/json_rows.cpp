// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/json_rows.hpp"

namespace tessaly {

// Builds a JSON array as text, value by value, after the "[" that text_ starts with. Values and
// opening rows call separate() first, and the single first_ flag serves both depths. So add(7),
// begin_row(), add("a"), end_row(), take() gives [7,["a"]].
void JsonRows::separate() {
  if (!first_) text_ += ',';
  first_ = false;
}

JsonRows& JsonRows::add(std::int64_t value) {
  separate();
  text_ += std::to_string(value);
  ++count_;
  return *this;
}

JsonRows& JsonRows::add(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  separate();
  text_ += '"';
  // Runs that need no escape are copied whole.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    text_.append(text, run_start, i - run_start);
    run_start = i + 1;
    if (byte >= 0x20) {
      text_ += '\\';
      text_ += text[i];
    } else {
      text_ += "\\u00";
      text_ += hex[byte >> 4];
      text_ += hex[byte & 0xf];
    }
  }
  text_.append(text, run_start);
  text_ += '"';
  ++count_;
  return *this;
}

JsonRows& JsonRows::begin_row() {
  separate();
  text_ += '[';
  first_ = true;
  return *this;
}

JsonRows& JsonRows::end_row() {
  text_ += ']';
  // The closed row is itself a value, so whatever follows needs a comma, even after an empty row.
  first_ = false;
  ++count_;
  return *this;
}

std::string JsonRows::take() {
  text_ += ']';
  return std::move(text_);
}

}  // namespace tessaly
