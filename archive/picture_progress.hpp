// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture download's progress line.
//   terminal: "[██████░░░░░░░░░░░░░░]  30.0%  pictures 30/100"
//   plain:    "pictures 30/100  30.0%", printed only at each tenth and at the end
#include <cstddef>
#include <string>

#include "archive/console.hpp"

namespace tessaly::archive {

std::string format_picture_progress(std::size_t done, std::size_t total, bool with_bar, int bar_width = 20);

// Feeds the console; safe from the download's threads (called one at a time).
class PictureProgress {
 public:
  explicit PictureProgress(Console& console) : console_(console) {}
  void operator()(std::size_t done, std::size_t total);

 private:
  Console& console_;
  std::size_t last_tenth_ = static_cast<std::size_t>(-1);
};

}  // namespace tessaly::archive
