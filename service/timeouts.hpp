// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every time and size limit of the program's network conversations, in one
// place.
//
// A request never waits without bound and never reads without bound: each has
// a connect limit, a read limit (the longest wait for the next bytes), a limit
// for the whole exchange (a slow drip of one byte a second still ends there)
// and a limit on the size of the decoded body (counted after decompression,
// so a small compressed answer cannot grow past it). A request that passes a
// limit fails like any other failed request. Tests and the archive command
// pass their own Timeouts; the defaults below are what the window uses.
#include <chrono>
#include <cstddef>
#include <vector>

namespace tessaly {

inline constexpr std::size_t kibibytes(std::size_t n) {
  return n * 1024;
}
inline constexpr std::size_t mebibytes(std::size_t n) {
  return n * 1024 * 1024;
}

struct RequestLimits {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds read{30000};
  // Upper bound for the whole exchange, redirects included.
  std::chrono::milliseconds total{60000};
  // Upper bound for the decoded body, in bytes.
  std::size_t max_body = mebibytes(1);
};

struct Timeouts {
  // QR image, QR status, signature check and VIP info: 10 s to connect,
  // 30 s in all, 1 MiB (a QR image is about 1 KiB, the other answers are a
  // line of script).
  RequestLimits login{std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(30),
                      mebibytes(1)};
  // Every feeds request (count probes and pages): 5 s to connect, 10 s of
  // silence at most, 60 s in all, 8 MiB (a page of 100 items is a few
  // hundred KiB; the parsed page must stay small beside the 300 MB the
  // program may use).
  RequestLimits feeds{std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(60),
                      mebibytes(8)};
  // The Markdown announcement at start-up: 3 s to connect, 3 s to read,
  // 10 s in all, 256 KiB.
  RequestLimits announcement{std::chrono::seconds(3), std::chrono::seconds(3), std::chrono::seconds(10),
                             kibibytes(256)};
  // The dashboard's quotation: 5 s to connect, 10 s in all, 64 KiB.
  RequestLimits quote{std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(10),
                      kibibytes(64)};
  // Avatar and picture downloads (image tiles, saving, exports): 10 s to
  // connect, 30 s of silence, 60 s in all, 32 MiB (a full-size photo).
  RequestLimits image{std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(60),
                      mebibytes(32)};

  // The QR polling loop sleeps this long between two status checks.
  std::chrono::milliseconds poll_interval{std::chrono::seconds(2)};

  // The content modules beyond the feed (说说, albums, board, blogs) wait
  // this long between two of their requests; each throttling answer doubles
  // the wait up to module_pace_max (service/request_pace.hpp).
  std::chrono::milliseconds module_pace{std::chrono::seconds(2)};
  std::chrono::milliseconds module_pace_max{std::chrono::minutes(5)};

  // A feeds request that failed in a way that may pass (no answer, time-out,
  // a limit passed, HTTP 5xx, empty or non-UTF-8 body, the throttling answer,
  // a page that should hold items and holds none) is tried again after each
  // of these waits in turn: 3 more attempts at most.
  std::vector<std::chrono::milliseconds> retry_backoff{std::chrono::seconds(2), std::chrono::seconds(5),
                                                       std::chrono::seconds(10)};
};

// The values above.
inline const Timeouts& default_timeouts() {
  static const Timeouts timeouts{};
  return timeouts;
}

}  // namespace tessaly
