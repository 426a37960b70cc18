#pragma once
// Every time limit of the program's network conversations, in one place.
//
// A request never waits without bound: each has a connect limit, a read limit
// (the longest wait for the next bytes) and, where a request has no natural
// end, a limit for the whole exchange. Tests and the archive command pass
// their own Timeouts; the defaults below are what the window uses.
#include <chrono>
#include <vector>

namespace tessaly {

struct RequestLimits {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds read{30000};
  // Upper bound for the whole exchange; zero means none (the read limit
  // still bounds every silence).
  std::chrono::milliseconds total{0};
};

struct Timeouts {
  // QR image, QR status, signature check and VIP info: 10 s to connect,
  // 30 s in all.
  RequestLimits login{std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(30)};
  // Every feeds request (count probes and pages): 5 s to connect, 10 s of
  // silence at most.
  RequestLimits feeds{std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::milliseconds(0)};
  // The Markdown announcement at start-up: 3 s to connect, 3 s to read.
  RequestLimits announcement{std::chrono::seconds(3), std::chrono::seconds(3), std::chrono::milliseconds(0)};
  // The dashboard's quotation: 5 s to connect, 10 s in all.
  RequestLimits quote{std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(10)};
  // Avatar and picture downloads (image tiles, saving, exports).
  RequestLimits image{std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(60)};

  // The QR polling loop sleeps this long between two status checks.
  std::chrono::milliseconds poll_interval{std::chrono::seconds(2)};

  // A feeds request that failed in a way that may pass (no answer, time-out,
  // HTTP 5xx, empty or non-UTF-8 body, the throttling answer) is tried again
  // after each of these waits in turn: 3 more attempts at most.
  std::vector<std::chrono::milliseconds> retry_backoff{std::chrono::seconds(2), std::chrono::seconds(5),
                                                       std::chrono::seconds(10)};
};

// The values above.
inline const Timeouts& default_timeouts() {
  static const Timeouts timeouts{};
  return timeouts;
}

}  // namespace tessaly
