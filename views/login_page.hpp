// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The QR login page: the QR image, its status text, "刷新二维码" and "更新状态",
// and the progress widgets that take over once the login succeeds. QML
// (views/LoginView.qml) draws it.
//
// Each page has one worker thread that runs the login's polling loop
// (LoginPolling, service/login_flow.hpp): the QR image, then every poll
// interval (the first pass at once) the status text logged and checked,
// until the text reaches a final state (已登录, 已拒绝, 已失效). The same
// loop serves the two buttons, so checks never overlap; a press of "更新状态" while a check is in flight, or
// while a harvest runs, is dropped. stop() (a new page, logout, the window closing) ends the worker: it
// cancels the request in flight and from then on the worker touches nothing, neither the page nor the badge.
//
// A completed login is announced with loggedIn on the GUI thread; the
// application then makes the output directory, calls show_login_content and
// starts the harvest.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "views/background_jobs.hpp"
#include "model/records.hpp"
#include "service/service_options.hpp"

namespace tessaly {

class LoginPolling;
class LoginSession;
class StatusLog;

class LoginPage : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("LoginPage is made by the router")

  // "data:image/png;base64,..." of the QR code; empty until it has arrived or
  // when the fetch failed.
  Q_PROPERTY(QString qrImage READ qr_image NOTIFY qrImageChanged)
  Q_PROPERTY(QString qrStatus READ qr_status NOTIFY qrStatusChanged)
  // Why the QR code could not be fetched, in one line ("二维码获取失败：..."),
  // while it could not; empty once a code has arrived.
  Q_PROPERTY(QString qrError READ qr_error NOTIFY qrImageChanged)
  // True once show_login_content has swapped the QR controls for the
  // progress widgets.
  Q_PROPERTY(bool loginContentShown READ login_content_shown NOTIFY loginContentChanged)
  Q_PROPERTY(QString loadingUrl READ loading_url CONSTANT)
  // The progress widgets: text, and the bar's value (-1: indeterminate).
  Q_PROPERTY(QString progressText READ progress_text NOTIFY progressChanged)
  Q_PROPERTY(double progressValue READ progress_value NOTIFY progressChanged)
  // The archives found in the output base directory, to open without a
  // login: maps of uin, name, items and last (the last harvest's start).
  Q_PROPERTY(QVariantList archives READ archives NOTIFY archivesChanged)
  // A status check is in flight.
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  // The polling loop runs (it ends at a final status text; the worker stays
  // for the two buttons).
  Q_PROPERTY(bool polling READ polling NOTIFY pollingChanged)

 public:
  struct Context {
    ServiceOptions options;
    LoginSession& session;
    StatusLog& log;
    // Runs the worker and carries its reports to the GUI thread.
    BackgroundJobs& jobs;
    // Set while a harvest runs: status checks are not started then.
    const std::atomic<bool>& harvest_running;
    QString loading_url;
    // Called on the GUI thread when the worker has ended, even after stop().
    std::function<void()> worker_ended;
  };

  LoginPage(Context context, QObject* parent = nullptr);
  ~LoginPage() override;

  QString qr_error() const { return qr_error_; }

  // Starts the worker: QR image, then the polling loop.
  void start();
  // Ends the worker; nothing it learns afterwards reaches anybody.
  void stop();
  // True from start() until the worker has ended (seen on the GUI thread).
  bool worker_running() const { return worker_running_; }

  QString qr_image() const { return qr_image_; }
  QString qr_status() const { return qr_status_; }
  bool login_content_shown() const { return login_content_shown_; }
  QString loading_url() const { return context_.loading_url; }
  QString progress_text() const { return progress_text_; }
  double progress_value() const { return progress_value_; }
  QVariantList archives() const { return archives_; }
  void set_archives(QVariantList archives);
  bool busy() const { return busy_; }
  bool polling() const { return polling_; }
  // True once the first QR fetch has ended (with or without an image).
  bool qr_fetched() const { return qr_fetched_; }

  // "刷新二维码": a new QR code, the status back to waiting. Does not start a
  // new polling loop when the old one has ended.
  Q_INVOKABLE void refreshQrCode();
  // "更新状态": one status check with its consequences.
  Q_INVOKABLE void updateQrCodeStatus();

  // Hides the QR controls and shows the progress widgets.
  void show_login_content();
  void set_progress_text(const QString& text);
  void set_progress_value(double value);

 signals:
  void qrImageChanged();
  void qrStatusChanged();
  void loginContentChanged();
  void progressChanged();
  void archivesChanged();
  void busyChanged();
  void pollingChanged();
  // GUI thread. The user is null when the login went through but the
  // nickname lookup failed (the session is stored all the same).
  void loggedIn(tessaly::UserPtr user);
  void avatarKnown(const QString& url);

 private:
  class Reporter;
  void set_qr(const QString& image, const QString& status);
  void set_qr_error(const QString& error);
  void set_qr_status(const QString& status);
  void set_busy(bool busy);
  void end_polling();

  Context context_;
  std::shared_ptr<LoginPolling> polling_loop_;
  BackgroundJobs::Handle worker_;
  bool worker_running_ = false;

  QString qr_image_;
  QString qr_status_;
  bool login_content_shown_ = false;
  QString progress_text_ = QStringLiteral("获取空间消息中...");
  double progress_value_ = -1;
  QVariantList archives_;
  bool busy_ = false;
  bool polling_ = true;
  bool qr_fetched_ = false;
  QString qr_error_;
};

}  // namespace tessaly
