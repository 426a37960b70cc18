// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/progress_bar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaly::archive {

// Turns page and item counts into one line of text and keeps no state between calls.
// format_progress clamps the sample, joins the bar, percentage and counts, and adds the rate and
// the time left once there is something to measure. The time left goes through format_duration,
// which shows a negative duration as 0:00.
std::string format_duration(std::chrono::seconds duration) {
  long long total = std::max<long long>(0, duration.count());
  const long long hours = total / 3600;
  // 3725 seconds are 62 whole minutes, of which 2 remain beside the hour: 1:02:05.
  const long long minutes = (total / 60) % 60;
  const long long seconds = total % 60;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, seconds);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", minutes, seconds);
  }
  return text;
}

std::string format_progress(const ProgressSample& sample, std::chrono::duration<double> elapsed,
                            bool with_bar, int bar_width) {
  // At least 1, so that a total of zero pages gives 0.0% and no division by zero.
  const std::size_t total = std::max<std::size_t>(sample.pages_total, 1);
  // Capped because total - done below is unsigned and would wrap round.
  const std::size_t done = std::min(sample.pages_done, total);
  const double fraction = static_cast<double>(done) / static_cast<double>(total);

  std::string out;
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%5.1f%%", fraction * 100.0);
  const std::string percent = buffer;
  std::snprintf(buffer, sizeof buffer, "page %zu/%zu", done, total);
  const std::string pages = buffer;

  if (with_bar) {
    const int filled = static_cast<int>(std::lround(fraction * bar_width));
    out += '[';
    for (int i = 0; i < bar_width; ++i) out += i < filled ? "\u2588" : "\u2591";
    out += "]  " + percent + "  " + pages;
  } else {
    out += pages + "  " + percent;
  }
  std::snprintf(buffer, sizeof buffer, "  %zu items", sample.items);
  out += buffer;

  const double seconds = elapsed.count();
  if (seconds > 0.0 && done > 0) {
    std::snprintf(buffer, sizeof buffer, "  %.1f items/s", static_cast<double>(sample.items) / seconds);
    out += buffer;
    // Average time per page times the pages left: 3 of 10 pages in 5.76 s make 1.92 s a page and
    // 13.44 s to go, shown as 0:13.
    const double left = seconds / static_cast<double>(done) * static_cast<double>(total - done);
    out += "  " + format_duration(std::chrono::seconds(std::llround(left))) + " left";
  }
  return out;
}

}  // namespace tessaly::archive
