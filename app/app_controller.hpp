// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application controller: the one object that owns the window's state
// (the settings, the status log, the per-login collections, the login
// session, the client storage) and the background threads, and that QML draws
// from. QML reaches it as the singleton `AppController` (the one main made);
// QML never keeps state of its own beyond what a control needs to draw itself.
//
// Its members are kept by concern: navigation and views in app_controller.cpp,
// the backup run and its picture bar in controller_run.cpp, the login, the
// archive opened without one and the logout in controller_session.cpp.
//
// Threads: every public member is called on the GUI thread. Network, disk and
// database work runs on its BackgroundJobs, which report back through queued
// calls; the controller stops and joins them all before it is destroyed.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
#include <QSettings>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/settings.hpp"
#include "core/status_log.hpp"
#include "app/network_gate.hpp"
#include "app/site_owner.hpp"
#include "app/taskbar_progress.hpp"
#include "views/background_jobs.hpp"
#include "model/content_state.hpp"
#include "core/cancel_token.hpp"
#include "service/login_session.hpp"
#include "service/picture_download.hpp"
#include "service/service_options.hpp"
#include "service/timeouts.hpp"

namespace tessaly {

struct AppOptions {
  Settings settings;
  // Time limits and the polling interval (tests shorten them).
  Timeouts timeouts = default_timeouts();
  // Client storage file (INI); empty: the platform's default location.
  QString client_store_file;
  // Extra CA file the service client trusts (a test's own https server).
  std::string ca_file;
};

class Dashboard;
class LoginPage;
class PictureSettings;
class WindowPictures;
struct HarvestBatch;
struct HarvestSummary;
struct DashboardFigures;
struct PreparedContent;
using LocalPictureMap = std::unordered_map<std::string, std::filesystem::path>;

class AppController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString makerUrl READ maker_url CONSTANT)
  Q_PROPERTY(QString logoUrl READ logo_url CONSTANT)
  Q_PROPERTY(QString loadingUrl READ loading_url CONSTANT)
  // The nine tab buttons in order: label, key, raised (false for the credit
  // link) and always (usable while the tabs are locked).
  Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
  Q_PROPERTY(bool tabsUnlocked READ tabs_unlocked NOTIFY tabsChanged)

  // The status line: the latest log entry and its colour word.
  Q_PROPERTY(QString statusText READ status_text NOTIFY statusChanged)
  Q_PROPERTY(QString statusColor READ status_color NOTIFY statusChanged)

  // The user badge.
  Q_PROPERTY(QString badgeImage READ badge_image NOTIFY badgeChanged)
  Q_PROPERTY(QString badgeName READ badge_name NOTIFY badgeChanged)

  // The start-up announcement (Markdown); done once the fetch has ended.
  Q_PROPERTY(QString announcement READ announcement NOTIFY announcementChanged)
  Q_PROPERTY(bool announcementDone READ announcement_done NOTIFY announcementChanged)

  // What the content area shows: "Announcement", "Login", "Dashboard",
  // "List", "Pictures", "Search", "Timeline", ... or a content module's view
  // ("Posts", "Board"), and the view object behind it
  // (null for the announcement). A new view object is made on every
  // navigation.
  Q_PROPERTY(ViewKind viewKind READ view_kind NOTIFY viewChanged)
  Q_PROPERTY(QObject* view READ view NOTIFY viewChanged)

  // The logout confirmation `dlg_modal`.
  Q_PROPERTY(bool dialogOpen READ dialog_open NOTIFY dialogChanged)

  // A harvest is running; a logout is waiting for running work to stop.
  Q_PROPERTY(bool harvestRunning READ harvest_running NOTIFY harvestChanged)
  Q_PROPERTY(bool logoutPending READ logout_pending NOTIFY logoutPendingChanged)
  // The next harvest after a login reads the whole feed again ("完整重新获取").
  Q_PROPERTY(bool fullNext READ full_next WRITE set_full_next NOTIFY fullNextChanged)
  // Logged in (a full harvest can be started from the dashboard).
  Q_PROPERTY(bool online READ online NOTIFY harvestChanged)
  // The picture download that follows each harvest (app/window_pictures.hpp)
  // and its settings (views/picture_settings.hpp).
  Q_MOC_INCLUDE("app/window_pictures.hpp")
  Q_MOC_INCLUDE("views/picture_settings.hpp")
  Q_PROPERTY(tessaly::WindowPictures* pictures READ pictures CONSTANT)
  Q_PROPERTY(tessaly::PictureSettings* pictureSettings READ picture_settings CONSTANT)
  // The open account's archive file, which the search and the timeline read;
  // empty while there is none.
  Q_PROPERTY(QString archiveFile READ archive_file NOTIFY archiveChanged)
  // An archive is open without a login: nothing is fetched (pictures not on
  // disk show "图片未保存到本地").
  Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)

 public:
  enum class ViewKind {
    Announcement,
    Login,
    Dashboard,
    List,
    Pictures,
    Search,
    Timeline,
    AllItems,
    AllPictures,
    Posts,
    Albums,
    Board,
    Blogs
  };
  Q_ENUM(ViewKind)
  // The answer of the logout confirmation `dlg_modal`.
  enum class DialogAnswer { Yes, No };
  Q_ENUM(DialogAnswer)

  // The newest controller is the one QML sees.
  explicit AppController(AppOptions options, QObject* parent = nullptr);
  ~AppController() override;

  // QML's singleton factory: the newest controller, which stays C++'s.
  static AppController* create(QQmlEngine* qml, QJSEngine* js);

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
  ViewKind view_kind() const { return view_kind_; }
  QObject* view() const { return view_; }
  bool dialog_open() const { return dialog_open_; }
  bool harvest_running() const { return harvest_running_.load(); }
  bool logout_pending() const { return logout_pending_; }
  bool full_next() const { return full_next_; }
  void set_full_next(bool full);
  bool online() const { return session_.has_user_cookies(); }
  WindowPictures* pictures() const;
  PictureSettings* picture_settings() const;
  WindowPictures& picture_download() { return *pictures_; }
  QString archive_file() const { return archive_file_; }

  // "完整重新获取" on the dashboard: reads the whole feed again, merged into
  // the archive; the dashboard is rebuilt when it ends.
  Q_INVOKABLE void fullHarvest();
  // Opens the archive of `uin` from the output base directory without a
  // login or any request: its dashboard, lists and picture wall.
  Q_INVOKABLE void openArchive(const QString& uin);
  // An archive is open (or opening) without a login: the network gate is shut.
  bool offline() const { return network_gate_.offline(); }
  NetworkGate& network_gate() { return network_gate_; }
  // Shuts (or opens) the network gate. openArchive shuts it; `--account`
  // shuts it before the window loads, so that not even the badge is fetched.
  void set_offline(bool offline);
  // "登录并更新": closes the archive opened offline and shows the QR login,
  // after which the harvest brings the archive up to date.
  Q_INVOKABLE void loginToUpdate();

  // Every tab usable / only GetContent, Logout and the credit link usable.
  Q_INVOKABLE void unlockTabs();
  Q_INVOKABLE void relockTabs();

  // The router: acts on a tab's route key.
  Q_INVOKABLE void changeRoute(const QString& key);
  // A button of `dlg_modal`: closes it; Yes logs out.
  Q_INVOKABLE void handleClose(tessaly::AppController::DialogAnswer answer);
  // "在浏览器中打开离线存档": opens the account's index.html in the system
  // browser, writing it from the archive first when it is missing (on a
  // worker), and shows its path on the status line.
  Q_INVOKABLE void openOfflineSite();
  // Opens the maker page in the system browser and shows its address on the
  // status line.
  Q_INVOKABLE void openMakerPage();
  // The image source of `url` with rounded corners (see rounded_image_provider.hpp).
  Q_INVOKABLE QString rounded(const QString& url, double radius) const;

  // Badge operations.
  void set_badge(const QString& image, const QString& name);
  void reset_badge();

  // What GetContent shows: the dashboard when a login session exists, else a
  // new QR login page whose worker has been started.
  QObject* create_get_content_page();

  // Logout in the documented order, after stopping the running harvest and
  // the login page's worker and waiting (without blocking) for both to end.
  Q_INVOKABLE void logout();

  // The search over the open archive, starting with `text` / the timeline /
  // the items of one month (the search filtered to it, with no text).
  Q_INVOKABLE void openSearch(const QString& text);
  Q_INVOKABLE void openTimeline();
  Q_INVOKABLE void openMonth(int year, int month);
  // One archived item on the search page (a 那年今日 entry).
  Q_INVOKABLE void openItem(qlonglong item_id);
  // 全部动态 with only the items of this text (a list card's merged items).
  Q_INVOKABLE void openSameContent(const QString& text);

  // For the list views (ListPage.qml, PictureWall.qml).
  Q_INVOKABLE QObject* makeListView(const QString& key);
  Q_INVOKABLE QObject* makePictureWall();
  // "全部动态": every archived item (views/all_items_model.hpp); null without an archive.
  Q_INVOKABLE QObject* makeAllItems();
  // The wall's "全部图片" (views/all_pictures_model.hpp); "照片墙" goes back.
  Q_INVOKABLE void openAllPictures();
  // The view of a content module ("空间内容"): "Posts" (说说全文,
  // views/posts_model.hpp), "Albums" (相册, views/albums_view_model.hpp),
  // "Board" (留言板, views/board_model.hpp) or "Blogs" (日志,
  // views/blogs_view_model.hpp). Read from the open archive, again after
  // each backup run and picture download; without one it says so.
  Q_INVOKABLE void openModuleView(const QString& key);
  static bool is_module_view(const QString& key);

  const Settings& settings() const { return options_.settings; }
  const Endpoints& endpoints() const { return options_.settings.endpoints; }
  ServiceOptions service_options() const;
  StatusLog& status_log() { return log_; }
  ContentState& content() { return state_; }
  LoginSession& session() { return session_; }
  QSettings& client_store() { return *client_store_; }
  const TaskbarProgress& taskbar() const { return taskbar_; }

  // Harvests that reached their end step since start.
  int harvests_finished() const { return harvests_finished_; }

  // True once what start-up and the last navigation started has ended: the
  // announcement fetched, no harvest or logout under way, and the shown
  // dashboard's quotation arrived.
  bool settled() const;

 signals:
  void tabsChanged();
  void statusChanged();
  void badgeChanged();
  void announcementChanged();
  void viewChanged();
  void dialogChanged();
  void harvestChanged();
  void logoutPendingChanged();
  void fullNextChanged();
  void archiveChanged();
  void offlineChanged();
  // The end step of a harvest has run (the dashboard is shown).
  void harvestFinished();
  // A logout has completed (the fresh login page is shown).
  void loggedOut();

 private:
  void fetch_announcement();
  void show_view(ViewKind kind, QObject* view);
  Dashboard* make_dashboard();
  Dashboard* make_dashboard(DashboardFigures figures);
  void set_archive_file(const QString& file);
  void show_search(const QString& text, int year, int month, qlonglong item_id = 0);
  LoginPage* make_login_page();
  void on_logged_in(LoginPage* page, const UserPtr& user);
  void start_harvest(bool full);
  void on_harvest_batch(std::uint64_t generation, HarvestBatch& batch);
  void on_harvest_progress_text(std::uint64_t generation, const QString& text);
  void on_harvest_progress(std::uint64_t generation, double fraction);
  // A page or count probe waits for its retry: the progress text says so
  // until the next progress report.
  void on_harvest_retry(std::uint64_t generation, const QString& text);
  void on_harvest_count(std::uint64_t generation, long long count);
  void on_harvest_finished(std::uint64_t generation, const std::shared_ptr<PreparedContent>& prepared);
  void list_archives(LoginPage* page);
  void open_local_page(const QString& path);
  void on_archive_opened(const std::shared_ptr<PreparedContent>& prepared, const QString& uin);
  void on_harvest_ended();
  void start_picture_download();
  void resume_downloads();
  PictureDownloadOptions picture_options() const;
  void maybe_finish_logout();
  LoginPage* shown_login_page() const;

  AppOptions options_;
  StatusLog log_;
  ContentState state_;
  LoginSession session_;
  std::unique_ptr<QSettings> client_store_;
  NetworkGate network_gate_;  // outlives the engine's network managers (WindowHost)
  TaskbarProgress taskbar_;
  SiteOwner site_;  // every write of the offline site, from any job
  int sink_id_ = 0;

  std::atomic<bool> harvest_running_{false};
  BackgroundJobs::Handle harvest_worker_;
  BackgroundJobs::Handle downloads_worker_;  // "继续下载" without a new run
  // Bumped by every harvest start and by logout; reports of an older
  // harvest are dropped.
  std::uint64_t harvest_generation_ = 0;
  QString harvest_progress_text_;  // the text a retry notice temporarily replaces
  bool showing_retry_ = false;
  int harvests_finished_ = 0;
  int login_workers_ = 0;
  bool logout_pending_ = false;
  bool full_next_ = false;
  PictureSettings* picture_settings_ = nullptr;  // children of this controller
  WindowPictures* pictures_ = nullptr;
  bool full_after_pictures_ = false;  // "完整重新获取" waits for the download to stop
  bool offline_ = false;
  bool opening_archive_ = false;

  bool tabs_unlocked_ = false;
  QString status_text_;
  QString status_color_ = QStringLiteral("blue");
  QString badge_image_;
  QString badge_name_;
  QString archive_file_;
  QString announcement_;
  bool announcement_done_ = false;
  ViewKind view_kind_ = ViewKind::Announcement;
  QPointer<QObject> view_;
  bool dialog_open_ = false;

  // Declared last: destroyed (stopped and joined) first.
  BackgroundJobs jobs_;
};

}  // namespace tessaly
