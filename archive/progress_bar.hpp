// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The harvest's progress line: a bar, the per-cent done, page i of n, the
// items read so far, the rate and the time left.
//   terminal: "[██████░░░░░░░░░░░░░░]  30.0%  page 3/10  300 items  52.1 items/s  0:13 left"
//   plain:    "page 3/10  30.0%  300 items  52.1 items/s  0:13 left"
#include <chrono>
#include <cstddef>
#include <string>

namespace tessaly::archive {

struct ProgressSample {
  std::size_t pages_done = 0;   // pages handled so far (read, skipped or lost)
  std::size_t pages_total = 0;  // pages the harvest will request
  std::size_t items = 0;        // feed items received so far
};

// `elapsed` is the time since the page loop started. The rate and the time
// left are omitted while nothing has been measured yet.
std::string format_progress(const ProgressSample& sample, std::chrono::duration<double> elapsed,
                            bool with_bar, int bar_width = 20);

// "m:ss", or "h:mm:ss" from an hour on.
std::string format_duration(std::chrono::seconds duration);

}  // namespace tessaly::archive
