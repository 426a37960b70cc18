// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/request_pace.hpp"

#include <algorithm>

namespace tessaly {

// Keeps two successive requests at least the current wait apart, measured from when wait() last
// let one go, while throttled() and passed() only change the wait that the next call uses.
RequestPace::RequestPace(std::chrono::milliseconds pace, std::chrono::milliseconds max)
    : pace_(pace), max_(std::max(max, pace)), current_(pace) {}

bool RequestPace::wait(const CancelToken& cancel) {
  const auto now = std::chrono::steady_clock::now();
  // The first call never sleeps, and a cancelled sleep leaves last_ as it was.
  if (!first_ && now < last_ + current_ && !cancel.sleep_for(last_ + current_ - now)) return false;
  first_ = false;
  last_ = std::chrono::steady_clock::now();
  return !cancel.cancelled();
}

void RequestPace::throttled() {
  const std::chrono::milliseconds doubled = std::max(current_ * 2, std::chrono::milliseconds(1));
  current_ = std::min(doubled, max_);
}

void RequestPace::passed() {
  current_ = pace_;
}

}  // namespace tessaly
