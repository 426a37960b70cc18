// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The QR login: one status check with its consequences (update_qr_status),
// and the one polling loop around it that the terminal and the window share
// (LoginPolling; run_login for a caller that needs nothing more).
//
// Step by step (service/qr_login.hpp): QR -> check_qr_status (every
// poll_interval until a final status) -> read_login_ticket -> complete_login
// -> get_login_user_info. What comes after (the output directory, the
// harvest) is the caller's.
#include <atomic>
#include <functional>
#include <string>

#include "core/status_log.hpp"
#include "model/records.hpp"
#include "core/cancel_token.hpp"
#include "service/login_session.hpp"
#include "service/qr_login.hpp"
#include "service/service_options.hpp"

namespace tessaly {

struct LoginStepResult;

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
  // LoginPolling only: around each status check, and once when the polling
  // stops at a final status text.
  virtual void on_check_started() {}
  virtual void on_check_ended(const LoginStepResult& /*step*/) {}
  virtual void on_polling_ended() {}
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
  enum class Kind { logged_in, expired, refused, failed, no_qr, cancelled };
  Kind kind = Kind::cancelled;
  UserPtr user;         // set when logged in
  std::string raw_uin;  // the raw `uin` cookie value, when logged in
};

// The polling loop. run() fetches a QR image (on_qr_image, empty when the
// fetch failed), then makes a pass at once and every poll_interval after the
// last check: it logs the status text at "INFO" (log_each_pass) and checks
// the status (update_qr_status). Passes stop at a final status text (已登录,
// 已拒绝, 已失效). Without keep_serving run() then returns; with it run()
// waits, until the token is cancelled, for the two requests:
//  - refresh(): a new QR image, the status text back to waiting; an ended
//    polling does not start again;
//  - check_now(): one check at once, refused while one is in flight.
// The checks and the observer's calls run on the thread of run(); the
// requests are safe from any thread. Cancelling the token abandons the
// request in flight and ends run() at once.
class LoginPolling {
 public:
  struct Options {
    bool log_each_pass = true;
    bool keep_serving = false;
    // A failed QR fetch ends run() (Kind::no_qr) instead of polling.
    bool end_without_qr = false;
    // While it answers true, a pass logs but does not check (a harvest runs).
    std::function<bool()> hold;
  };

  LoginPolling(ServiceOptions service, LoginSession& session, StatusLog& log, Options options,
               CancelToken cancel);

  LoginResult run(LoginObserver& observer);
  void refresh();
  bool check_now();

 private:
  bool fetch_qr(LoginObserver& observer);
  LoginStepResult check(LoginObserver& observer);
  bool timed_pass_due(std::chrono::steady_clock::time_point& next_pass, bool& polling,
                      LoginObserver& observer);

  ServiceOptions service_;
  LoginSession& session_;
  StatusLog& log_;
  Options options_;
  CancelToken cancel_;
  std::atomic<bool> refresh_requested_{false};
  std::atomic<bool> check_requested_{false};
  std::atomic<bool> checking_{false};
  std::string status_text_;  // the thread of run() only
};

// LoginPolling with its default options, for a caller that needs no more.
LoginResult run_login(const ServiceOptions& options, LoginSession& session, StatusLog& log,
                      LoginObserver& observer, const CancelToken& cancel = {});

}  // namespace tessaly
