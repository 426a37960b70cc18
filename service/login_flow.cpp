// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/login_flow.hpp"

#include <exception>

namespace tessaly {

LoginStepResult update_qr_status(const ServiceOptions& options, LoginSession& session, StatusLog& log,
                                 LoginObserver& observer, const CancelToken& cancel) {
  LoginStepResult result;
  LoginTicket ticket;
  try {
    const QrStatusResult check = check_qr_status(options, session, cancel);
    result.status = check.status;
    switch (check.status) {
      case QrStatus::none:
        return result;
      case QrStatus::not_expired:
      case QrStatus::confirming:
        observer.on_status_text(qr_status_text(check.status));
        return result;
      case QrStatus::expired:
        observer.on_status_text(qr_status_text(check.status));
        result.kind = LoginStepResult::Kind::expired;
        return result;
      case QrStatus::refused:
        observer.on_status_text(qr_status_text(check.status));
        result.kind = LoginStepResult::Kind::refused;
        return result;
      case QrStatus::logged_in:
        break;
    }
    observer.on_status_text(qr_status_text(QrStatus::logged_in));
    // From here on the status text is final, whatever happens next.
    result.kind = LoginStepResult::Kind::failed;
    ticket = read_login_ticket(check);
  } catch (const std::exception& e) {
    if (cancel.cancelled()) return result;
    print_trace(options, "update_qr_code_status", e.what());
    log.log(std::string("二维码状态问题：") + e.what(), "ERROR");
    return result;
  }

  try {
    result.raw_uin = complete_login(options, session, ticket, cancel);
    log.log(welcome_line(result.raw_uin), "SUCCESS");
    result.user = get_login_user_info(
        options, session, [&](const std::string& url) { observer.on_avatar(url); }, cancel);
    observer.on_user(result.user);
    result.kind = LoginStepResult::Kind::logged_in;
  } catch (const std::exception& e) {
    if (!cancel.cancelled()) log.log(std::string("登录过程问题：") + e.what(), "ERROR");
  }
  return result;
}

LoginResult run_login(const ServiceOptions& options, LoginSession& session, StatusLog& log,
                      LoginObserver& observer, const CancelToken& cancel) {
  LoginResult result;
  if (cancel.cancelled()) return result;
  observer.on_qr_image(QR(options, session, log, cancel).value_or(std::string()));

  std::string status_text(qr_status_waiting_text);
  struct Tracker : LoginObserver {
    LoginObserver& inner;
    std::string& text;
    Tracker(LoginObserver& o, std::string& t) : inner(o), text(t) {}
    void on_qr_image(const std::string& b) override { inner.on_qr_image(b); }
    void on_status_text(const std::string& t) override {
      text = t;
      inner.on_status_text(t);
    }
    void on_avatar(const std::string& u) override { inner.on_avatar(u); }
    void on_user(const UserPtr& u) override { inner.on_user(u); }
  } tracker(observer, status_text);

  while (!cancel.cancelled()) {
    log.log(status_text, "INFO");
    const LoginStepResult step = update_qr_status(options, session, log, tracker, cancel);
    if (cancel.cancelled()) break;
    switch (step.kind) {
      case LoginStepResult::Kind::pending:
        break;
      case LoginStepResult::Kind::expired:
        result.kind = LoginResult::Kind::expired;
        return result;
      case LoginStepResult::Kind::refused:
        result.kind = LoginResult::Kind::refused;
        return result;
      case LoginStepResult::Kind::failed:
        result.kind = LoginResult::Kind::failed;
        return result;
      case LoginStepResult::Kind::logged_in:
        result.kind = LoginResult::Kind::logged_in;
        result.user = step.user;
        result.raw_uin = step.raw_uin;
        return result;
    }
    if (!cancel.sleep_for(options.timeouts.poll_interval)) break;
  }
  result.kind = LoginResult::Kind::cancelled;
  return result;
}

}  // namespace tessaly
