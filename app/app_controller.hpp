#pragma once
// The application controller: the one object that owns the window's state
// (the settings, the status log, the per-login collections, the login
// session, the client storage) and the background threads, and that QML draws
// from. QML reaches it as the context property `app`; QML never keeps state
// of its own beyond what a control needs to draw itself.
//
// Threads: every public member is called on the GUI thread. Network work runs
// on worker threads that report back through queued invocations; the
// controller stops and joins them all before it is destroyed.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <memory>

#include "app/core/settings.hpp"
#include "app/core/status_log.hpp"
#include "app/worker_threads.hpp"
#include "model/content_state.hpp"
#include "service/timeouts.hpp"

namespace tessaly {

struct AppOptions {
  Settings settings;
  // Time limits and the polling interval (tests shorten them).
  Timeouts timeouts = default_timeouts();
  // Client storage file (INI); empty: the platform's default location.
  QString client_store_file;
};

class AppController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The application controller is made by main")

  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString maker_url READ maker_url CONSTANT)
  Q_PROPERTY(QString logo_url READ logo_url CONSTANT)
  Q_PROPERTY(QString loading_url READ loading_url CONSTANT)
  // The nine tab buttons in order: label, key, raised (false for the credit
  // link) and always (usable while the tabs are locked).
  Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
  Q_PROPERTY(bool tabs_unlocked READ tabs_unlocked NOTIFY tabs_changed)

  // The status line: the latest log entry and its colour word.
  Q_PROPERTY(QString status_text READ status_text NOTIFY status_changed)
  Q_PROPERTY(QString status_color READ status_color NOTIFY status_changed)

  // The user badge.
  Q_PROPERTY(QString badge_image READ badge_image NOTIFY badge_changed)
  Q_PROPERTY(QString badge_name READ badge_name NOTIFY badge_changed)

  // The start-up announcement (Markdown); done once the fetch has ended.
  Q_PROPERTY(QString announcement READ announcement NOTIFY announcement_changed)
  Q_PROPERTY(bool announcement_done READ announcement_done NOTIFY announcement_changed)

  // What the content area shows: "Announcement", "Login", "Dashboard",
  // "List" or "Pictures", and the view object behind it (null for the
  // announcement). A new view object is made on every navigation.
  Q_PROPERTY(QString view_kind READ view_kind NOTIFY view_changed)
  Q_PROPERTY(QObject* view READ view NOTIFY view_changed)

  // The logout confirmation `dlg_modal`.
  Q_PROPERTY(bool dialog_open READ dialog_open NOTIFY dialog_changed)

 public:
  explicit AppController(AppOptions options, QObject* parent = nullptr);
  ~AppController() override;

  // Start-up after the window exists: fetch the announcement (off the GUI
  // thread) and log the start line.
  void start();

  QString title() const;
  QString maker_url() const;
  QString logo_url() const;
  QString loading_url() const;
  QVariantList tabs() const;
  bool tabs_unlocked() const { return tabs_unlocked_; }
  QString status_text() const { return status_text_; }
  QString status_color() const { return status_color_; }
  QString badge_image() const { return badge_image_; }
  QString badge_name() const { return badge_name_; }
  QString announcement() const { return announcement_; }
  bool announcement_done() const { return announcement_done_; }
  QString view_kind() const { return view_kind_; }
  QObject* view() const { return view_; }
  bool dialog_open() const { return dialog_open_; }

  // Every tab usable / only GetContent, Logout and the credit link usable.
  Q_INVOKABLE void unlock_tabs();
  Q_INVOKABLE void relock_tabs();

  // The router: acts on a tab's route key.
  Q_INVOKABLE void change_route(const QString& key);
  // A button of `dlg_modal`: closes it; "Yes" logs out.
  Q_INVOKABLE void handle_close(const QString& button_text);
  // Opens the maker page in the system browser.
  Q_INVOKABLE void open_maker_page();
  // The image source of `url` with rounded corners (see rounded_image_provider.hpp).
  Q_INVOKABLE QString rounded(const QString& url, double radius) const;

  // Badge operations.
  void set_badge(const QString& image, const QString& name);
  void reset_badge();

  const Settings& settings() const { return options_.settings; }
  const Endpoints& endpoints() const { return options_.settings.endpoints; }
  StatusLog& status_log() { return log_; }
  ContentState& content() { return state_; }

  // True once what start-up and the last navigation started has ended (the
  // announcement fetched; no login step or harvest running).
  bool settled() const;

 signals:
  void tabs_changed();
  void status_changed();
  void badge_changed();
  void announcement_changed();
  void view_changed();
  void dialog_changed();

 private:
  void fetch_announcement();
  void show_view(const QString& kind, QObject* view);

  AppOptions options_;
  StatusLog log_;
  ContentState state_;
  int sink_id_ = 0;

  bool tabs_unlocked_ = false;
  QString status_text_;
  QString status_color_ = QStringLiteral("blue");
  QString badge_image_;
  QString badge_name_;
  QString announcement_;
  bool announcement_done_ = false;
  QString view_kind_ = QStringLiteral("Announcement");
  QPointer<QObject> view_;
  bool dialog_open_ = false;

  // Declared last: destroyed (stopped and joined) first.
  WorkerThreads workers_;
};

}  // namespace tessaly
