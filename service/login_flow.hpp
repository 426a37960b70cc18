// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A whole QR login for a front end that does not need to drive each step
// itself (the archive command), and the one-step status update that the
// window's polling loop and its "更新状态" button share.
//
// Step by step (service/qr_login.hpp): QR -> check_qr_status (every
// poll_interval until a final status) -> read_login_ticket -> complete_login
// -> get_login_user_info. What comes after (the output directory, the
// harvest) is the caller's.
#include <string>

#include "core/status_log.hpp"
#include "model/records.hpp"
#include "core/cancel_token.hpp"
#include "service/login_session.hpp"
#include "service/qr_login.hpp"
#include "service/service_options.hpp"

namespace tessaly {

// Called on the thread that runs the login.
class LoginObserver {
 public:
  virtual ~LoginObserver() = default;
  // A new QR image as Base64 (empty when the fetch failed).
  virtual void on_qr_image(const std::string& /*base64*/) {}
  // The status text changed ("二维码状态：未失效", ... "二维码状态：已登录").
  virtual void on_status_text(const std::string& /*text*/) {}
  // The badge image of the logged-in user, just before the nickname is read.
  virtual void on_avatar(const std::string& /*url*/) {}
  // The logged-in user (the badge name and now_login_user).
  virtual void on_user(const UserPtr& /*user*/) {}
};

struct LoginStepResult {
  enum class Kind {
    pending,    // no final status yet (also after a failed status request)
    expired,    // "二维码已失效"
    refused,    // "本次登录已被拒绝"
    logged_in,  // completed: user is set
    failed,     // the login failed after "登录成功" (logged already)
  };
  Kind kind = Kind::pending;
  QrStatus status = QrStatus::none;
  UserPtr user;
  std::string raw_uin;
};

// One status check with its consequences, as the login page does it:
//  - a failure of the check itself, a logged-in answer without a `uin`
//    cookie or without a signature: trace, "二维码状态问题：{e}" at "ERROR";
//  - a status other than logged in: on_status_text with its text (no
//    marker: nothing);
//  - logged in: on_status_text("二维码状态：已登录"), then the login
//    completion, "登录成功,欢迎您，{uin}" at "SUCCESS" and get_login_user_info;
//    a failure there logs "登录过程问题：{e}" at "ERROR".
LoginStepResult update_qr_status(const ServiceOptions& options, LoginSession& session, StatusLog& log,
                                 LoginObserver& observer, const CancelToken& cancel = {});

struct LoginResult {
  enum class Kind { logged_in, expired, refused, failed, cancelled };
  Kind kind = Kind::cancelled;
  UserPtr user;         // set when logged in
  std::string raw_uin;  // the raw `uin` cookie value, when logged in
};

// Fetches a QR image, then polls like the login page: while the status text
// is not final, log it at "INFO", update, wait Timeouts::poll_interval. The
// first pass runs at once. Ends on a final status or when `cancel` fires.
LoginResult run_login(const ServiceOptions& options, LoginSession& session, StatusLog& log,
                      LoginObserver& observer, const CancelToken& cancel = {});

}  // namespace tessaly
