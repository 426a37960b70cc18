// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/login_page.hpp"

#include <QPointer>

#include "core/status_log.hpp"
#include "service/login_flow.hpp"
#include "service/login_session.hpp"
#include "service/qr_login.hpp"
#include "views/qt_text.hpp"

namespace tessaly {

LoginPage::LoginPage(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)), qr_status_(qs(std::string(qr_status_waiting_text))) {}

// The worker may still be winding down when the page is gone. What it posts holds a QPointer,
// which is null by then.
LoginPage::~LoginPage() {
  stop();
}

void LoginPage::stop() {
  worker_.stop();
}

void LoginPage::set_qr(const QString& image, const QString& status) {
  // Set for an empty image too, since it records that a fetch has ended, not that it succeeded.
  qr_fetched_ = true;
  // The second condition covers an unchanged image arriving while an error is shown: the error
  // must still be cleared, and qrError has no signal of its own. An empty image leaves the error
  // for set_qr_error to replace.
  if (image != qr_image_ || (!image.isEmpty() && !qr_error_.isEmpty())) {
    qr_image_ = image;
    if (!image.isEmpty()) qr_error_.clear();
    emit qrImageChanged();
  }
  set_qr_status(status);
}

void LoginPage::set_qr_error(const QString& error) {
  qr_error_ = error;
  emit qrImageChanged();
}

void LoginPage::set_qr_status(const QString& status) {
  // Polls often bring the same text again; only a change reaches QML.
  if (status == qr_status_) return;
  qr_status_ = status;
  emit qrStatusChanged();
}

void LoginPage::show_login_content() {
  // Nothing sets the flag back to false, so loginContentChanged is emitted at most once per page.
  if (login_content_shown_) return;
  login_content_shown_ = true;
  emit loginContentChanged();
}

void LoginPage::set_progress_text(const QString& text) {
  progress_text_ = text;
  emit progressChanged();
}

void LoginPage::set_archives(QVariantList archives) {
  archives_ = std::move(archives);
  emit archivesChanged();
}

void LoginPage::set_progress_value(double value) {
  progress_value_ = value;
  emit progressChanged();
}

void LoginPage::refreshQrCode() {
  // Null until start() has made the loop; a press before that does nothing.
  if (polling_loop_) polling_loop_->refresh();
}

void LoginPage::updateQrCodeStatus() {
  if (context_.harvest_running.load()) return;
  if (polling_loop_) polling_loop_->check_now();
}

void LoginPage::set_busy(bool busy) {
  busy_ = busy;
  emit busyChanged();
}

void LoginPage::end_polling() {
  polling_ = false;
  emit pollingChanged();
}

// The polling loop's reports, queued to the page on the GUI thread; dropped
// once the page is stopped or gone.
class LoginPage::Reporter : public LoginObserver {
 public:
  Reporter(QPointer<LoginPage> page, BackgroundJobs& jobs, StatusLog& log, CancelToken cancel)
      : page_(std::move(page)), jobs_(&jobs), log_(&log), cancel_(std::move(cancel)) {}

  void on_qr_image(const std::string& base64) override {
    const QString image = base64.empty() ? QString() : "data:image/png;base64," + qs(base64);
    post([image](LoginPage* p) { p->set_qr(image, qs(std::string(qr_status_waiting_text))); });
    if (base64.empty()) {
      // Read now, on the worker, and not inside the posted call: by the time that runs, another
      // line may be the last in the log.
      const QString error = failure_line();
      post([error](LoginPage* p) { p->set_qr_error(error); });
    }
  }
  void on_status_text(const std::string& text) override {
    post([text = qs(text)](LoginPage* p) { p->set_qr_status(text); });
  }
  void on_avatar(const std::string& url) override {
    post([url = qs(url)](LoginPage* p) { emit p->avatarKnown(url); });
  }
  void on_check_started() override {
    post([](LoginPage* p) { p->set_busy(true); });
  }
  void on_check_ended(const LoginStepResult& step) override {
    post([](LoginPage* p) { p->set_busy(false); });
    // Posted after busy has been cleared, so the handlers of loggedIn find no check in flight.
    // Other outcomes of a step are not announced here.
    if (step.kind == LoginStepResult::Kind::logged_in)
      post([user = step.user](LoginPage* p) { emit p->loggedIn(user); });
  }
  void on_polling_ended() override {
    post([](LoginPage* p) { p->end_polling(); });
  }

 private:
  template <class Fn>
  void post(Fn fn) {
    // Tested twice. This test spares the queue once the page is stopped; the one inside the posted
    // call catches a stop() that came while the report was waiting, and also a page deleted
    // meanwhile.
    if (cancel_.cancelled()) return;
    jobs_->post([page = page_, cancel = cancel_, fn = std::move(fn)] {
      if (!cancel.cancelled() && page) fn(page.data());
    });
  }

  // The fetch has just logged its cause ("二维码获取问题：...").
  QString failure_line() const {
    static const std::string logged = "二维码获取问题：";
    const std::string message = log_->last().message;
    // rfind with position 0 is a prefix test. "二维码获取问题：timeout" leaves the cause "timeout" and
    // shows "二维码获取失败：timeout"; a last line without the prefix, or with nothing after it, shows the
    // text without a cause.
    const std::string cause = message.rfind(logged, 0) == 0 ? message.substr(logged.size()) : std::string();
    return cause.empty() ? QStringLiteral("二维码获取失败") : QStringLiteral("二维码获取失败：") + qs(cause);
  }

  QPointer<LoginPage> page_;
  BackgroundJobs* jobs_;
  StatusLog* log_;
  CancelToken cancel_;
};

void LoginPage::start() {
  // The flag stays true after stop() until the worker's last post has run, so a start() in that
  // gap does nothing.
  if (worker_running_) return;
  worker_running_ = true;
  // The loop's own token: stopping the worker cancels it, which abandons the
  // request in flight and ends the loop at once.
  const CancelToken cancel;
  LoginPolling::Options options;
  options.keep_serving = true;  // the buttons work after the polling has ended
  // Holds the address of the flag, not its value, so each call sees whether a harvest runs at that
  // moment. The flag must outlive the loop.
  options.hold = [running = &context_.harvest_running] { return running->load(); };
  polling_loop_ =
      std::make_shared<LoginPolling>(context_.options, context_.session, context_.log, options, cancel);
  // Everything the worker uses is copied here or outlives the workers; it
  // reaches the page only through the reporter, on the GUI thread.
  auto work = [loop = polling_loop_, reporter = Reporter(this, context_.jobs, context_.log, cancel),
               page = QPointer<LoginPage>(this), jobs = &context_.jobs,
               done = context_.worker_ended](const CancelToken&) mutable {
    // Blocks the worker until the loop ends. With keep_serving set, that is later than the end of
    // polling, so worker_running_ and polling_ fall at different times.
    loop->run(reporter);
    // The application always learns that the worker has ended.
    jobs->post([page, done] {
      // Posted through jobs and not the reporter, which drops everything after a cancel. done is a
      // copy taken from the context, so it is called even when the page no longer exists.
      if (page) page->worker_running_ = false;
      if (done) done();
    });
  };
  // The job ignores the token it is handed. The loop, the reporter and this stop callback hold
  // copies of the token made above, and cancelling it here is what reaches them.
  worker_ = context_.jobs.start(std::move(work), [cancel] { cancel.cancel(); });
}

}  // namespace tessaly
