// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/login_session.hpp"

namespace tessaly {

// Keeps the QR value and user cookies of one login behind a single mutex. Each method holds it for
// its whole body, and the getters copy under it, so a returned value outlives a later change.
void LoginSession::set_qrsig(std::optional<std::string> qrsig) {
  std::lock_guard lock(mutex_);
  qrsig_ = std::move(qrsig);
}

std::optional<std::string> LoginSession::qrsig() const {
  std::lock_guard lock(mutex_);
  return qrsig_;
}

void LoginSession::set_user_cookies(CookieMap cookies) {
  std::lock_guard lock(mutex_);
  user_cookies_ = std::move(cookies);
}

std::optional<CookieMap> LoginSession::user_cookies() const {
  std::lock_guard lock(mutex_);
  return user_cookies_;
}

bool LoginSession::has_user_cookies() const {
  std::lock_guard lock(mutex_);
  return user_cookies_.has_value();
}

void LoginSession::clear() {
  std::lock_guard lock(mutex_);
  qrsig_.reset();
  user_cookies_.reset();
  // Raised under the same lock as the resets, so whoever reads the new number finds the old values
  // gone.
  ++generation_;
}

std::uint64_t LoginSession::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

}  // namespace tessaly
