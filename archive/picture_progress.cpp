// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/picture_progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaly::archive {

std::string format_picture_progress(std::size_t done, std::size_t total, bool with_bar, int bar_width) {
  // A total of zero becomes one, which avoids dividing by zero; 0 of 0 is shown as "pictures 0/1"
  // and 0.0%.
  total = std::max<std::size_t>(total, 1);
  done = std::min(done, total);
  const double fraction = static_cast<double>(done) / static_cast<double>(total);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%5.1f%%", fraction * 100.0);
  const std::string percent = buffer;
  std::snprintf(buffer, sizeof buffer, "pictures %zu/%zu", done, total);
  const std::string count = buffer;
  if (!with_bar) return count + "  " + percent;
  // 30 of 100 at width 20 fills 6 cells.
  const int filled = static_cast<int>(std::lround(fraction * bar_width));
  std::string out = "[";
  for (int i = 0; i < bar_width; ++i) out += i < filled ? "\u2588" : "\u2591";
  return out + "]  " + percent + "  " + count;
}

void PictureProgress::operator()(std::size_t done, std::size_t total) {
  const bool terminal = console_.is_terminal();
  if (!terminal) {
    // A pipe or a file gets a line per tenth, not one per picture.
    const std::size_t tenth = total == 0 ? 10 : done * 10 / total;
    // last_tenth_ starts at the largest size_t, which no step equals in practice, so the first
    // call prints a line even at 0%.
    if (tenth == last_tenth_) return;
    last_tenth_ = tenth;
  }
  console_.progress(format_picture_progress(done, total, terminal));
}

}  // namespace tessaly::archive
