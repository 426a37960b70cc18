// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/login_flow.hpp"

#include <exception>
#include <optional>
#include <utility>

namespace tessaly {

// Drives a QR login from the first image to a logged-in user. LoginPolling::run() owns the loop:
// it fetches a QR image, waits for the next timed pass or a request, and calls check(), which
// wraps the observer in a StatusTracker and runs update_qr_status(). That step reads the status
// and, once logged in, completes the login and loads the user; its kind tells run() whether to go
// on. refresh() and check_now() only set atomic flags and wake the loop, while status_text_,
// written through the tracker, decides when timed passes end.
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
    // A throw from here on returns failed, whereas one from check_qr_status() above leaves the
    // kind pending, so polling carries on.
    ticket = read_login_ticket(check);
  } catch (const std::exception& e) {
    if (cancel.cancelled()) return result;
    print_trace(options, "update_qr_code_status", e.what());
    log.log(std::string("二维码状态问题：") + e.what(), "ERROR");
    return result;
  }

  try {
    // raw_uin is filled before the user is read, so a failed step may carry it; result_of() copies
    // it only for a login that succeeded.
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

namespace {

// Matches part of the text: "二维码状态：未失效" contains 未失效 but not 已失效, so it does not end the polling.
bool is_final_text(const std::string& text) {
  return text.find("已登录") != std::string::npos || text.find("已拒绝") != std::string::npos ||
         text.find("已失效") != std::string::npos;
}

LoginResult result_of(const LoginStepResult& step) {
  LoginResult result;
  switch (step.kind) {
    case LoginStepResult::Kind::pending:
      break;
    case LoginStepResult::Kind::expired:
      result.kind = LoginResult::Kind::expired;
      break;
    case LoginStepResult::Kind::refused:
      result.kind = LoginResult::Kind::refused;
      break;
    case LoginStepResult::Kind::failed:
      result.kind = LoginResult::Kind::failed;
      break;
    case LoginStepResult::Kind::logged_in:
      result.kind = LoginResult::Kind::logged_in;
      result.user = step.user;
      result.raw_uin = step.raw_uin;
      break;
  }
  return result;
}

// Hands the status texts on and keeps the latest.
class StatusTracker : public LoginObserver {
 public:
  // The check callbacks are not forwarded here; check() calls them on the outer observer itself.
  StatusTracker(LoginObserver& inner, std::string& text) : inner_(inner), text_(text) {}
  void on_status_text(const std::string& text) override {
    text_ = text;
    inner_.on_status_text(text);
  }
  void on_avatar(const std::string& url) override { inner_.on_avatar(url); }
  void on_user(const UserPtr& user) override { inner_.on_user(user); }

 private:
  LoginObserver& inner_;
  std::string& text_;
};

}  // namespace

// session and log are kept by reference and must outlive this object.
LoginPolling::LoginPolling(ServiceOptions service, LoginSession& session, StatusLog& log, Options options,
                           CancelToken cancel)
    : service_(std::move(service)),
      session_(session),
      log_(log),
      options_(std::move(options)),
      cancel_(std::move(cancel)),
      status_text_(qr_status_waiting_text) {}

void LoginPolling::refresh() {
  // Set before notify(), so the woken loop finds the request in its predicate; the other way round
  // it could go back to waiting.
  refresh_requested_.store(true);
  cancel_.notify();
}

bool LoginPolling::check_now() {
  if (checking_.load()) return false;
  check_requested_.store(true);
  cancel_.notify();
  return true;
}

// False means either a failed fetch or a cancellation, so run() tests the token again. The text
// returns to waiting even when the fetch failed.
bool LoginPolling::fetch_qr(LoginObserver& observer) {
  const std::optional<std::string> base64 = QR(service_, session_, log_, cancel_);
  if (cancel_.cancelled()) return false;
  status_text_ = qr_status_waiting_text;
  observer.on_qr_image(base64.value_or(std::string()));
  return base64.has_value();
}

LoginStepResult LoginPolling::check(LoginObserver& observer) {
  checking_.store(true);
  observer.on_check_started();
  StatusTracker tracker(observer, status_text_);
  LoginStepResult step = update_qr_status(service_, session_, log_, tracker, cancel_);
  // Cleared before on_check_ended(), so a check_now() called from that callback is accepted.
  checking_.store(false);
  observer.on_check_ended(step);
  return step;
}

// Whether a timed pass checks now: not before `next_pass`, never once a final
// status text has ended the polling, and not while checks are held.
bool LoginPolling::timed_pass_due(std::chrono::steady_clock::time_point& next_pass, bool& polling,
                                  LoginObserver& observer) {
  if (!polling || std::chrono::steady_clock::now() < next_pass) return false;
  if (is_final_text(status_text_)) {
    polling = false;
    observer.on_polling_ended();
    return false;
  }
  if (options_.log_each_pass) log_.log(status_text_, "INFO");
  // Moved on before hold is asked, so a held pass comes back after a full interval instead of at
  // once.
  next_pass = std::chrono::steady_clock::now() + service_.timeouts.poll_interval;
  return !(options_.hold && options_.hold());
}

LoginResult LoginPolling::run(LoginObserver& observer) {
  using Clock = std::chrono::steady_clock;
  if (cancel_.cancelled()) return {};
  if (!fetch_qr(observer) && !cancel_.cancelled() && options_.end_without_qr)
    return {LoginResult::Kind::no_qr, nullptr, {}};
  bool polling = true;
  Clock::time_point next_pass = Clock::now();
  const auto requested = [this] { return refresh_requested_.load() || check_requested_.load(); };
  while (polling || options_.keep_serving) {
    // An ended polling waits for requests only (a day at a time).
    if (!cancel_.wait_until(polling ? next_pass : Clock::now() + std::chrono::hours(24), requested)) break;
    // A refresh goes first; a check requested along with it keeps its flag and runs in the next
    // round, after the new QR fetch.
    if (refresh_requested_.exchange(false)) {
      fetch_qr(observer);
      continue;
    }
    const bool by_hand = check_requested_.exchange(false);
    // A check by hand skips timed_pass_due(), so neither hold nor an ended polling stops it.
    if (!by_hand && !timed_pass_due(next_pass, polling, observer)) continue;
    const LoginStepResult step = check(observer);
    if (cancel_.cancelled()) break;
    // Counts the interval from the check's end: with 2 s between passes and a check lasting 1.5 s,
    // passes start 3.5 s apart. A check by hand leaves the schedule alone.
    if (!by_hand) next_pass = Clock::now() + service_.timeouts.poll_interval;
    if (step.kind != LoginStepResult::Kind::pending && !options_.keep_serving) return result_of(step);
  }
  return {};
}

LoginResult run_login(const ServiceOptions& options, LoginSession& session, StatusLog& log,
                      LoginObserver& observer, const CancelToken& cancel) {
  return LoginPolling(options, session, log, {}, cancel).run(observer);
}

}  // namespace tessaly
