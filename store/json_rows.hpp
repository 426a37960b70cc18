// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A JSON array built to be bound to one statement and taken apart there with
// json_each, so that a page's rows reach SQLite in one statement instead of
// one statement each. Values are integers, texts, or rows (arrays) of them.
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly {

class JsonRows {
 public:
  JsonRows& add(std::int64_t value);
  JsonRows& add(std::string_view text);
  // Values added between these two form one nested array.
  JsonRows& begin_row();
  JsonRows& end_row();

  bool empty() const { return count_ == 0; }
  // The whole array; the builder is spent afterwards.
  std::string take();

 private:
  void separate();

  std::string text_ = "[";
  bool first_ = true;
  int count_ = 0;
};

}  // namespace tessaly
