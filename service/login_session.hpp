// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The login session store: what one login page has learnt from the service.
// Two keys: "qrsig" (the value of the `qrsig` cookie the QR image response
// set, or nothing) and "user_cookies" (the cookie map the signature check
// answered). Holding "user_cookies" is what "logged in" means.
//
// Thread-safe: the polling thread, the "更新状态" button and logout may use
// one store at once. Values are handed out as copies. Cookie values are
// secrets: nothing here logs or prints them.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "service/http_client.hpp"

namespace tessaly {

class LoginSession {
 public:
  // nullopt stores "nothing" under "qrsig" (a QR answer without the cookie).
  void set_qrsig(std::optional<std::string> qrsig);
  // The stored value; nullopt when nothing is stored.
  std::optional<std::string> qrsig() const;

  void set_user_cookies(CookieMap cookies);
  std::optional<CookieMap> user_cookies() const;
  bool has_user_cookies() const;

  // Logout: forgets both keys.
  void clear();

  // Grows by one on every clear(), so a task can tell that the session it
  // started with has gone.
  std::uint64_t generation() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> qrsig_;
  std::optional<CookieMap> user_cookies_;
  std::uint64_t generation_ = 0;
};

}  // namespace tessaly
