// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the picture and media downloads share between their attempts: which
// failures may pass when tried again, and the wait before the next attempt.
#include <algorithm>
#include <chrono>

#include "core/cancel_token.hpp"
#include "service/http_client.hpp"

namespace tessaly {

// A busy or failing server (429, 5xx) may answer a later attempt.
inline bool may_pass_later(long status) {
  return status == 429 || (status >= 500 && status <= 599);
}

// A time-out or a refused or broken connection may pass; a name that does
// not resolve or a refused certificate does not.
inline bool may_pass_later(const HttpError& e) {
  return e.kind() == HttpError::Kind::timeout || e.kind() == HttpError::Kind::connect ||
         e.kind() == HttpError::Kind::other;
}

// Waits `duration` unless cancelled or `done()` turns true first (another
// thread gave the host up); looks every tenth of a second. False if cut short.
template <class Done>
bool wait_to_retry(std::chrono::milliseconds duration, const CancelToken& cancel, Done done) {
  constexpr auto slice = std::chrono::milliseconds(100);
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (!cancel.sleep_for(std::min(slice, left + std::chrono::milliseconds(1))) || done()) return false;
  }
  return !done();
}

}  // namespace tessaly
