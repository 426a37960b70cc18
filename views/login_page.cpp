// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/login_page.hpp"

#include <QPointer>
#include <condition_variable>
#include <mutex>

#include "core/status_log.hpp"
#include "views/worker_threads.hpp"
#include "service/login_flow.hpp"
#include "service/login_session.hpp"
#include "service/qr_login.hpp"

namespace tessaly {

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

bool is_final_text(const std::string& text) {
  return text.find("已登录") != std::string::npos || text.find("已拒绝") != std::string::npos ||
         text.find("已失效") != std::string::npos;
}

}  // namespace

// What the GUI thread and the page's worker share.
struct LoginPage::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  bool refresh_requested = false;
  bool check_requested = false;
  bool checking = false;
  std::string status_text{qr_status_waiting_text};
};

LoginPage::LoginPage(Context context, QObject* parent)
    : QObject(parent),
      context_(std::move(context)),
      shared_(std::make_shared<Shared>()),
      qr_status_(qs(std::string(qr_status_waiting_text))) {}

LoginPage::~LoginPage() {
  stop();
}

void LoginPage::stop() {
  worker_.stop();
}

void LoginPage::set_qr(const QString& image, const QString& status) {
  qr_fetched_ = true;
  if (image != qr_image_) {
    qr_image_ = image;
    emit qrImageChanged();
  }
  set_qr_status(status);
}

void LoginPage::set_qr_status(const QString& status) {
  if (status == qr_status_) return;
  qr_status_ = status;
  emit qrStatusChanged();
}

void LoginPage::show_login_content() {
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
  {
    std::lock_guard lock(shared_->mutex);
    shared_->refresh_requested = true;
  }
  shared_->wake.notify_all();
}

void LoginPage::updateQrCodeStatus() {
  if (context_.harvest_running.load()) return;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->checking) return;
    shared_->check_requested = true;
  }
  shared_->wake.notify_all();
}

void LoginPage::start() {
  if (worker_running_) return;
  worker_running_ = true;
  // Everything the worker uses is copied here or outlives the workers; it
  // reaches the page only through `page`, on the GUI thread.
  QPointer<LoginPage> page(this);
  Context ctx = context_;
  std::shared_ptr<Shared> shared = shared_;
  auto work = [page, ctx, shared](const CancelToken& cancel) {
    // Queued to the GUI thread; dropped once the page is stopped or gone.
    auto post = [&](auto fn) {
      if (cancel.cancelled()) return;
      QMetaObject::invokeMethod(
          ctx.reporter,
          [page, cancel, fn = std::move(fn)] {
            if (!cancel.cancelled() && page) fn(page.data());
          },
          Qt::QueuedConnection);
    };

    struct Observer : LoginObserver {
      std::function<void(const std::string&)> status;
      std::function<void(const std::string&)> avatar;
      void on_status_text(const std::string& text) override { status(text); }
      void on_avatar(const std::string& url) override { avatar(url); }
    } observer;
    observer.status = [&](const std::string& text) {
      {
        std::lock_guard lock(shared->mutex);
        shared->status_text = text;
      }
      post([text = qs(text)](LoginPage* p) { p->set_qr_status(text); });
    };
    observer.avatar = [&](const std::string& url) {
      post([url = qs(url)](LoginPage* p) { emit p->avatarKnown(url); });
    };

    auto fetch_qr = [&] {
      const auto base64 = QR(ctx.options, ctx.session, ctx.log, cancel);
      if (cancel.cancelled()) return;
      {
        std::lock_guard lock(shared->mutex);
        shared->status_text = std::string(qr_status_waiting_text);
      }
      const QString image = base64 ? "data:image/png;base64," + qs(*base64) : QString();
      post([image](LoginPage* p) { p->set_qr(image, qs(std::string(qr_status_waiting_text))); });
    };

    auto check = [&] {
      post([](LoginPage* p) {
        p->busy_ = true;
        emit p->busyChanged();
      });
      const LoginStepResult result = update_qr_status(ctx.options, ctx.session, ctx.log, observer, cancel);
      post([](LoginPage* p) {
        p->busy_ = false;
        emit p->busyChanged();
      });
      if (result.kind == LoginStepResult::Kind::logged_in) {
        post([user = result.user](LoginPage* p) { emit p->loggedIn(user); });
      }
    };

    fetch_qr();
    bool polling = true;
    auto next_pass = std::chrono::steady_clock::now();
    const auto far_future = [] { return std::chrono::steady_clock::now() + std::chrono::hours(24); };

    std::unique_lock lock(shared->mutex);
    while (!cancel.cancelled()) {
      shared->wake.wait_until(lock, polling ? next_pass : far_future(), [&] {
        return cancel.cancelled() || shared->refresh_requested || shared->check_requested;
      });
      if (cancel.cancelled()) break;
      if (shared->refresh_requested) {
        shared->refresh_requested = false;
        lock.unlock();
        fetch_qr();
        lock.lock();
        continue;
      }
      const bool by_hand = shared->check_requested;
      shared->check_requested = false;
      if (!by_hand) {
        if (!polling || std::chrono::steady_clock::now() < next_pass) continue;
        // One pass of the polling loop.
        if (is_final_text(shared->status_text)) {
          polling = false;
          post([](LoginPage* p) {
            p->polling_ = false;
            emit p->pollingChanged();
          });
          continue;
        }
        const std::string text = shared->status_text;
        lock.unlock();
        ctx.log.log(text, "INFO");
        lock.lock();
        next_pass = std::chrono::steady_clock::now() + ctx.options.timeouts.poll_interval;
        if (ctx.harvest_running.load()) continue;
      }
      shared->checking = true;
      lock.unlock();
      check();
      lock.lock();
      shared->checking = false;
      if (!by_hand) next_pass = std::chrono::steady_clock::now() + ctx.options.timeouts.poll_interval;
    }
    lock.unlock();

    // The application always learns that the worker has ended.
    QMetaObject::invokeMethod(
        ctx.reporter,
        [page, done = ctx.worker_ended] {
          if (page) page->worker_running_ = false;
          if (done) done();
        },
        Qt::QueuedConnection);
  };
  // Stopping wakes the loop at once (under its lock, so the wake-up cannot
  // slip between the loop's test and its wait).
  worker_ = ctx.workers.spawn(std::move(work), [shared] {
    std::lock_guard lock(shared->mutex);
    shared->wake.notify_all();
  });
}

}  // namespace tessaly
