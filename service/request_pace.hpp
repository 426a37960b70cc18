// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pace of a content module's requests (说说, albums, board, blogs).
//
// The service answers "使用人数过多" (-10000) to a client that asks too
// quickly, and some accounts only get through at one request a minute. A
// module waits `pace` between two of its requests; each throttling answer
// doubles the wait up to `max`, and a request that passes brings it back to
// `pace`. A zero pace (tests, benchmarks) still doubles from 1 ms.
#include <chrono>

#include "core/cancel_token.hpp"

namespace tessaly {

class RequestPace {
 public:
  RequestPace(std::chrono::milliseconds pace, std::chrono::milliseconds max);

  // Waits until the next request may go out. False when `cancel` fired.
  bool wait(const CancelToken& cancel);

  // The service throttled the last request: the next wait doubles.
  void throttled();
  // The last request passed: back to the base pace.
  void passed();

  std::chrono::milliseconds current() const { return current_; }
  // Whether the wait has reached its ceiling (a request still refused there
  // means the module should stop and keep its progress).
  bool at_ceiling() const { return current_ >= max_; }

 private:
  std::chrono::milliseconds pace_;
  std::chrono::milliseconds max_;
  std::chrono::milliseconds current_;
  std::chrono::steady_clock::time_point last_{};
  bool first_ = true;
};

}  // namespace tessaly
