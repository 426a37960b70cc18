// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app_controller.hpp"

#include <QDesktopServices>
#include <QJSEngine>
#include <QUrl>
#include <QVariantMap>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/prepared_content.hpp"
#include "app/rounded_image_provider.hpp"
#include "core/utf8.hpp"
#include "export/output_dir.hpp"
#include "model/cleanup.hpp"
#include "service/harvest.hpp"
#include "app/window_harvest.hpp"
#include "app/window_pictures.hpp"
#include "store/picture_state.hpp"
#include "views/picture_settings.hpp"
#include "store/archive_harvest.hpp"
#include "export/atomic_file.hpp"
#include "service/http_client.hpp"
#include "views/dashboard_model.hpp"
#include "views/hitokoto.hpp"
#include "views/login_page.hpp"
#include "views/paginated_container.hpp"
#include "views/picture_wall_model.hpp"
#include "views/qt_text.hpp"
#include "views/search_results.hpp"
#include "views/timeline_model.hpp"

namespace tessaly {

namespace {

StatusLog::Options log_options(const Settings& settings) {
  StatusLog::Options o;
  o.is_debug = settings.is_debug;
  return o;
}

AppController* newest_controller = nullptr;

const char* const kAnnouncementFallback = "获取公告失败，直接点击右侧获取内容即可正常获取";

// The archives of the output base directory as the login page lists them.
QVariantList archive_listings() {
  const std::vector<ArchiveListing> found = find_archives(base_directory());
  QVariantList archives;
  for (const ArchiveListing& listing : found) {
    if (!listing.summary) continue;
    const ArchiveSummary& s = *listing.summary;
    archives.append(QVariantMap{
        {"uin", qs(listing.account_dir_name)},
        {"name", qs(s.name)},
        {"items", static_cast<qlonglong>(s.items)},
        {"last", s.last_harvest ? qs(format_datetime_seconds(s.last_harvest->started)) : QString()}});
  }
  return archives;
}

}  // namespace

AppController::AppController(AppOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), log_(log_options(options_.settings)) {
  newest_controller = this;
  client_store_ = options_.client_store_file.isEmpty()
                      ? std::make_unique<QSettings>()
                      : std::make_unique<QSettings>(options_.client_store_file, QSettings::IniFormat);
  picture_settings_ = new PictureSettings(*client_store_, this);
  pictures_ = new WindowPictures(jobs_, log_, this);
  reset_badge();
  // The status line is one sink of the log. Entries may come from any thread;
  // each is handed to the GUI thread in the order it was logged.
  sink_id_ = log_.add_sink([this](const LogEntry& entry) {
    QMetaObject::invokeMethod(
        this,
        [this, line = qs(entry.line), color = qs(entry.color)] {
          status_text_ = line;
          status_color_ = color;
          emit statusChanged();
        },
        Qt::QueuedConnection);
  });
}

AppController* AppController::create(QQmlEngine*, QJSEngine*) {
  if (newest_controller) QJSEngine::setObjectOwnership(newest_controller, QJSEngine::CppOwnership);
  return newest_controller;
}

AppController::~AppController() {
  if (newest_controller == this) newest_controller = nullptr;
  // Views' exports and image saves run on the same jobs, with references to
  // the log and the collections.
  jobs_.stop_all_and_join();
  log_.remove_sink(sink_id_);
}

void AppController::start() {
  if (offline()) {
    // Opened on an archive (--account): no announcement is fetched.
    announcement_ = QString::fromUtf8(kAnnouncementFallback);
    announcement_done_ = true;
    emit announcementChanged();
  } else {
    fetch_announcement();
  }
  log_.log("开始运行...", "SUCCESS");
}

QString AppController::title() const {
  return QStringLiteral("Tessaly v%1 Powered by Quorvane").arg(qs(options_.settings.version));
}
QString AppController::maker_url() const {
  return qs(endpoints().maker_url);
}
QString AppController::logo_url() const {
  return qs(endpoints().logo_url);
}
QString AppController::loading_url() const {
  return qs(endpoints().loading_url);
}

QVariantList AppController::tabs() const {
  struct Tab {
    const char* label;
    const char* key;
    bool raised;
    bool always;
  };
  static const Tab table[] = {
      {"获取内容", "GetContent", true, true},
      {"说说列表", "User", true, false},
      {"留言列表", "Leave", true, false},
      {"好友列表", "Friends", true, false},
      {"转发列表", "Forward", true, false},
      {"其他列表", "Other", true, false},
      {"照片墙", "Pictures", true, false},
      {"退出当前账号登录", "Logout", true, true},
      {"Powered by Quorvane", "Github", false, true},
  };
  QVariantList list;
  for (const auto& t : table) {
    list.append(QVariantMap{{"label", QString::fromUtf8(t.label)},
                            {"key", QString::fromUtf8(t.key)},
                            {"raised", t.raised},
                            {"always", t.always}});
  }
  return list;
}

void AppController::unlockTabs() {
  if (tabs_unlocked_) return;
  tabs_unlocked_ = true;
  emit tabsChanged();
}

void AppController::relockTabs() {
  if (!tabs_unlocked_) return;
  tabs_unlocked_ = false;
  emit tabsChanged();
}

void AppController::set_badge(const QString& image, const QString& name) {
  badge_image_ = image;
  badge_name_ = name;
  emit badgeChanged();
}

void AppController::reset_badge() {
  set_badge(logo_url(), QStringLiteral("Quorvane"));
}

void AppController::fetch_announcement() {
  HttpRequest request;
  request.url = endpoints().announcement_url;
  apply_limits(request, options_.timeouts.announcement);
  jobs_.run(
      this,
      [request](const CancelToken& stop) mutable {
        request.cancel = stop.flag();
        try {
          // The status is not examined: an error page's body is shown as it is.
          return qs(utf8::decode_lossy(http_get(request).body));
        } catch (const std::exception&) {
          return QString::fromUtf8(kAnnouncementFallback);
        }
      },
      [this](const QString& text) {
        announcement_ = text;
        announcement_done_ = true;
        emit announcementChanged();
      });
}

ServiceOptions AppController::service_options() const {
  ServiceOptions o;
  o.endpoints = endpoints();
  o.timeouts = options_.timeouts;
  o.is_debug = options_.settings.is_debug;
  o.ca_file = options_.ca_file;
  return o;
}

LoginPage* AppController::shown_login_page() const {
  return qobject_cast<LoginPage*>(view_.data());
}

void AppController::show_view(ViewKind kind, QObject* view) {
  QObject* old = view_;
  // Only the shown login page's loop runs.
  if (auto* page = qobject_cast<LoginPage*>(old); page && page != view) page->stop();
  view_kind_ = kind;
  view_ = view;
  emit viewChanged();
  if (old && old != view) old->deleteLater();
}

Dashboard* AppController::make_dashboard() {
  return make_dashboard(dashboard_figures(state_, endpoints()));
}

Dashboard* AppController::make_dashboard(DashboardFigures figures) {
  auto* dashboard = new Dashboard(std::move(figures), this);
  dashboard->read_memories(archive_file_, endpoints(), jobs_);
  if (offline()) {
    dashboard->set_quotation(fallback_quotation());
    return dashboard;
  }
  // The quotation fills in when it arrives.
  jobs_.run(
      dashboard,
      [table = endpoints()](const CancelToken& stop) {
        return get_hitokoto(table, quotation_limits(), stop.flag());
      },
      [dashboard](const Quotation& quotation) { dashboard->set_quotation(quotation); });
  return dashboard;
}

LoginPage* AppController::make_login_page() {
  LoginPage::Context context{
      service_options(), session_, log_, jobs_, harvest_running_, loading_url(), [this] {
        --login_workers_;
        maybe_finish_logout();
      }};
  auto* page = new LoginPage(std::move(context), this);
  connect(page, &LoginPage::avatarKnown, this, [this](const QString& url) { set_badge(url, badge_name_); });
  connect(page, &LoginPage::loggedIn, this, [this, page](const UserPtr& user) { on_logged_in(page, user); });
  ++login_workers_;
  page->start();
  list_archives(page);
  return page;
}

void AppController::list_archives(LoginPage* page) {
  jobs_.run(
      page, [](const CancelToken&) { return archive_listings(); },
      [page](QVariantList archives) { page->set_archives(std::move(archives)); });
}

void AppController::openArchive(const QString& uin) {
  if (session_.has_user_cookies() || harvest_running_.load() || logout_pending_ || opening_archive_) return;
  opening_archive_ = true;
  set_offline(true);  // from now on nothing is fetched
  if (LoginPage* page = shown_login_page()) page->stop();
  const std::filesystem::path dir = base_directory() / path_from_utf8(uin.toStdString());
  const Endpoints table = endpoints();
  // Everything is read, cleaned up and counted on the job; the GUI thread
  // only takes the finished collections and figures.
  jobs_.run(
      this,
      [this, dir, table, uin = uin.toStdString()](const CancelToken&) -> std::shared_ptr<PreparedContent> {
        std::shared_ptr<PreparedContent> prepared;
        try {
          Archive archive(Archive::file_in(dir), ArchiveAccess::read);
          const UserPtr owner = make_user(table, uin, archive.summary().name);
          prepared = prepare_content(load_marked_feed(archive, table), owner, dir, table, log_,
                                     local_list_pictures(archive, table));
        } catch (const ArchiveError& e) {
          log_.log(std::string("无法打开存档：") + e.what(), "ERROR");
        }
        release_freed_memory();
        return prepared;
      },
      [this, uin](const std::shared_ptr<PreparedContent>& prepared) { on_archive_opened(prepared, uin); });
}

void AppController::on_archive_opened(const std::shared_ptr<PreparedContent>& prepared, const QString& uin) {
  opening_archive_ = false;
  if (!prepared || session_.has_user_cookies() || logout_pending_) {
    if (offline_) return;
    set_offline(false);
    // The login page stopped for the archive starts again.
    if (view_kind_ == ViewKind::Login && !logout_pending_) show_view(ViewKind::Login, make_login_page());
    return;
  }
  if (LoginPage* page = shown_login_page()) page->stop();
  offline_ = true;
  state_ = std::move(prepared->state);
  state_.offline = true;
  set_badge(badge_image_, qs(state_.now_login_user->username));
  set_archive_file(qs(path_to_utf8(Archive::file_in(path_from_utf8(state_.save_path)))));
  log_.log("已打开存档：" + uin.toStdString() + "（离线，不会发出任何请求）", "SUCCESS");
  unlockTabs();
  show_view(ViewKind::Dashboard, make_dashboard(std::move(prepared->figures)));
}

QObject* AppController::create_get_content_page() {
  if (session_.has_user_cookies() || offline_) return make_dashboard();
  return make_login_page();
}

void AppController::on_logged_in(LoginPage* page, const UserPtr& user) {
  if (logout_pending_) return;
  if (user) {
    state_.now_login_user = user;
    set_badge(badge_image_, QString::fromStdString(user->username));
  }
  create_user_dir(state_, log_);
  if (page == shown_login_page()) page->show_login_content();
  start_harvest(full_next_);
}

void AppController::start_harvest(bool full) {
  if (harvest_running_.exchange(true)) return;  // one harvest at a time
  emit harvestChanged();
  const std::uint64_t generation = ++harvest_generation_;
  state_.reset_save_content();  // the batches, or the archive at the end, fill it anew
  const ServiceOptions options = service_options();
  const std::filesystem::path account_dir = path_from_utf8(state_.save_path);
  const User user = state_.now_login_user ? *state_.now_login_user : User(endpoints(), "", "");
  harvest_worker_ = jobs_.start([this, generation, options, account_dir, user,
                                 full](const CancelToken& cancel) {
    // The observer's callbacks run on the GUI thread; they capture only
    // `this` and the generation, never the observer itself.
    auto post = [this](std::function<void()> fn) { jobs_.post(std::move(fn)); };
    struct Observer : HarvestObserver {
      AppController* app;
      std::uint64_t generation;
      std::function<void(std::function<void()>)> post;
      void on_progress_text(const std::string& text) override {
        post([app = app, g = generation, text = qs(text)] { app->on_harvest_progress_text(g, text); });
      }
      void on_message_count(long long count) override {
        post([app = app, g = generation, count] { app->on_harvest_count(g, count); });
      }
      void on_batch(HarvestBatch batch) override {
        auto shared = std::make_shared<HarvestBatch>(std::move(batch));
        post([app = app, g = generation, shared] { app->on_harvest_batch(g, *shared); });
      }
      void on_progress(double fraction, const std::string& line) override {
        // An update's length is unknown: an indeterminate bar and the count of new items.
        if (fraction < 0)
          post([app = app, g = generation, text = qs(line)] { app->on_harvest_progress_text(g, text); });
        post([app = app, g = generation, fraction] { app->on_harvest_progress(g, fraction); });
      }
      void on_retry(const RetryNotice& notice) override {
        post([app = app, g = generation, text = qs(retry_text(notice))] { app->on_harvest_retry(g, text); });
      }
    } observer;
    observer.app = this;
    observer.generation = generation;
    observer.post = post;
    WindowHarvest harvest =
        run_window_harvest(account_dir, user, full, options, session_, log_, observer, cancel);
    if (harvest.finished) {
      const bool archived = harvest.feed != nullptr;
      // The archive's lists are cleaned up here; the GUI thread takes them.
      std::shared_ptr<PreparedContent> prepared;
      if (archived) {
        prepared = prepare_content(std::move(*harvest.feed), std::make_shared<User>(user), account_dir,
                                   options.endpoints, log_);
        harvest.feed.reset();
        release_freed_memory();
      }
      post([this, generation, prepared] { on_harvest_finished(generation, prepared); });
      // The offline archive (index.html) after the dashboard is on its way;
      // the harvest counts as running until it is written.
      if (archived && !cancel.cancelled()) site_.write(account_dir, options.endpoints, log_);
    }
    post([this] { on_harvest_ended(); });
  });
}

void AppController::on_harvest_progress_text(std::uint64_t generation, const QString& text) {
  if (generation != harvest_generation_) return;
  harvest_progress_text_ = text;
  showing_retry_ = false;
  if (LoginPage* page = shown_login_page(); page && page->login_content_shown())
    page->set_progress_text(text);
}

void AppController::on_harvest_count(std::uint64_t generation, long long count) {
  if (generation != harvest_generation_ || !state_.now_login_user) return;
  client_store_->setValue(QString::fromStdString(message_count_key(state_.now_login_user->uin)), count);
  client_store_->sync();
}

void AppController::on_harvest_batch(std::uint64_t generation, HarvestBatch& batch) {
  if (generation != harvest_generation_ || harvest_worker_.stop_requested()) return;
  state_.all_messages.insert(state_.all_messages.end(), std::make_move_iterator(batch.messages.begin()),
                             std::make_move_iterator(batch.messages.end()));
  state_.friends.insert(state_.friends.end(), std::make_move_iterator(batch.friends.begin()),
                        std::make_move_iterator(batch.friends.end()));
}

void AppController::on_harvest_retry(std::uint64_t generation, const QString& text) {
  if (generation != harvest_generation_) return;
  showing_retry_ = true;
  if (LoginPage* page = shown_login_page(); page && page->login_content_shown())
    page->set_progress_text(text);
}

void AppController::on_harvest_progress(std::uint64_t generation, double fraction) {
  if (generation != harvest_generation_) return;
  LoginPage* page = shown_login_page();
  if (page && page->login_content_shown()) {
    if (showing_retry_) page->set_progress_text(harvest_progress_text_);
    page->set_progress_value(fraction);
  }
  showing_retry_ = false;
  if (fraction >= 0) taskbar_.set_progress(fraction);
}

void AppController::on_harvest_finished(std::uint64_t generation,
                                        const std::shared_ptr<PreparedContent>& prepared) {
  if (generation != harvest_generation_ || harvest_worker_.stop_requested()) return;
  // The runner has logged the end line; empty the page, unlock and show the
  // dashboard. With an archive the lists hold everything it keeps, cleaned
  // up on the worker; without one they are this harvest's batches.
  if (prepared) {
    prepared->state.now_login_user = state_.now_login_user;
    state_ = std::move(prepared->state);
    set_archive_file(qs(path_to_utf8(Archive::file_in(path_from_utf8(state_.save_path)))));
  } else {
    clean_content(state_, log_);
  }
  unlockTabs();
  show_view(ViewKind::Dashboard, prepared ? make_dashboard(std::move(prepared->figures)) : make_dashboard());
  ++harvests_finished_;
  emit harvestFinished();
  // Only a harvest into the archive is followed by the pictures.
  if (prepared) start_picture_download();
}

void AppController::start_picture_download() {
  PictureDownloadOptions options;
  options.connections = picture_settings_->connections();
  options.write_capture_date = picture_settings_->write_capture_date();
  options.limits = options_.timeouts.image;
  options.retry_backoff = options_.timeouts.retry_backoff;
  options.ca_file = options_.ca_file;
  pictures_->start(
      path_from_utf8(state_.save_path), options, options_.settings.endpoints,
      [this](LocalPictureMap& local) { state_.local_pictures = std::move(local); },
      [this] {
        const bool full = std::exchange(full_after_pictures_, false);
        if (full && !logout_pending_) fullHarvest();
        maybe_finish_logout();
      },
      [this, table = endpoints()](Archive& archive) { site_.write(archive, table, log_); });
}

WindowPictures* AppController::pictures() const {
  return pictures_;
}

PictureSettings* AppController::picture_settings() const {
  return picture_settings_;
}

void AppController::fullHarvest() {
  if (!session_.has_user_cookies() || harvest_running_.load() || logout_pending_) return;
  // The download holds the archive: it stops first, and the harvest follows.
  if (pictures_->running()) {
    full_after_pictures_ = true;
    pictures_->cancel();
    return;
  }
  start_harvest(true);
}

void AppController::set_full_next(bool full) {
  if (full_next_ == full) return;
  full_next_ = full;
  emit fullNextChanged();
}

void AppController::on_harvest_ended() {
  harvest_running_.store(false);
  emit harvestChanged();
  maybe_finish_logout();
}

void AppController::changeRoute(const QString& key) {
  if (key == "GetContent") {
    QObject* page = create_get_content_page();
    show_view(qobject_cast<Dashboard*>(page) ? ViewKind::Dashboard : ViewKind::Login, page);
  } else if (PaginatedContainer::is_list_route(key)) {
    show_view(ViewKind::List, makeListView(key));
  } else if (key == "Pictures") {
    show_view(ViewKind::Pictures, makePictureWall());
  } else if (key == "Logout") {
    dialog_open_ = true;
    emit dialogChanged();
  }
}

void AppController::set_archive_file(const QString& file) {
  if (file == archive_file_) return;
  archive_file_ = file;
  emit archiveChanged();
}

void AppController::openSearch(const QString& text) {
  show_search(text, 0, 0);
}

void AppController::openMonth(int year, int month) {
  show_search(QString(), year, month);
}

void AppController::show_search(const QString& text, int year, int month) {
  if (archive_file_.isEmpty()) return;
  auto* results = new SearchResults(jobs_, this);
  results->set_endpoints(endpoints());
  results->set_text(text);
  results->set_year(year);
  results->set_month(month);
  results->set_archive_file(archive_file_);  // the first search starts here
  show_view(ViewKind::Search, results);
}

void AppController::openTimeline() {
  if (archive_file_.isEmpty()) return;
  auto* timeline = new TimelineModel(jobs_, this);
  timeline->set_endpoints(endpoints());
  timeline->set_archive_file(archive_file_);
  show_view(ViewKind::Timeline, timeline);
}

QObject* AppController::makeListView(const QString& key) {
  return PaginatedContainer::for_route(key, state_, log_, jobs_, endpoints(), this);
}

QObject* AppController::makePictureWall() {
  auto* wall = new PictureWallModel(state_, log_, jobs_, this);
  wall->set_picture_settings(picture_settings_);
  return wall;
}

void AppController::handleClose(const QString& button_text) {
  dialog_open_ = false;
  emit dialogChanged();
  if (button_text == "Yes") logout();
}

void AppController::logout() {
  if (logout_pending_) return;
  logout_pending_ = true;
  emit logoutPendingChanged();
  // Stop what is running and drop whatever it still reports.
  harvest_worker_.stop();
  ++harvest_generation_;
  pictures_->stop();
  if (LoginPage* page = shown_login_page()) page->stop();
  maybe_finish_logout();
}

void AppController::maybe_finish_logout() {
  if (!logout_pending_ || harvest_running_.load() || login_workers_ > 0 || pictures_->running()) return;
  logout_pending_ = false;
  offline_ = false;
  state_.offline = false;
  set_offline(false);
  session_.clear();
  reset_badge();
  set_archive_file(QString());
  state_.now_login_user.reset();
  state_.reset_save_content();
  taskbar_.hide();
  show_view(ViewKind::Login, create_get_content_page());
  relockTabs();
  emit logoutPendingChanged();
  emit loggedOut();
}

void AppController::set_offline(bool offline) {
  if (network_gate_.offline() == offline) return;
  network_gate_.set_offline(offline);
  emit offlineChanged();
}

QString AppController::rounded(const QString& url, double radius) const {
  return rounded_image_source(url, radius);
}

void AppController::openOfflineSite() {
  if (state_.save_path.empty()) {
    log_.log("还没有账号目录，无法打开离线存档", "ERROR");
    return;
  }
  const std::filesystem::path dir = path_from_utf8(state_.save_path);
  const Endpoints table = endpoints();
  jobs_.run(
      this,
      [this, dir, table](const CancelToken&) {
        const SiteOwner::Index index = site_.existing_or_write(dir, table, log_);
        return index ? qs(path_to_utf8(*index)) : QString();
      },
      [this](const QString& path) {
        if (!path.isEmpty()) open_local_page(path);
      });
}

void AppController::open_local_page(const QString& path) {
  // As with the credit link, the path is always written where it can be
  // read and copied, since a missing browser shows nothing in the window.
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    log_.log("正在浏览器中打开离线存档 " + path.toStdString() + "（未打开时可在浏览器中打开此文件）");
  else
    log_.log("无法打开浏览器，请在浏览器中打开此文件：" + path.toStdString(), "ERROR");
}

void AppController::openMakerPage() {
  // A browser that is missing or fails shows nothing in the window (a
  // launcher may even report success), so the address is always written
  // where it can be read and copied.
  const std::string url = maker_url().toStdString();
  if (QDesktopServices::openUrl(QUrl(maker_url())))
    log_.log("正在浏览器中打开 " + url + "（未打开时可复制此地址）");
  else
    log_.log("无法打开浏览器，请复制此地址访问：" + url, "ERROR");
}

bool AppController::settled() const {
  if (!announcement_done_ || harvest_running_.load() || logout_pending_ || pictures_->running()) return false;
  if (auto* dashboard = qobject_cast<Dashboard*>(view_.data()))
    return dashboard->quotation_done() && !(dashboard->memories() && dashboard->memories()->busy());
  if (auto* results = qobject_cast<SearchResults*>(view_.data())) return !results->busy();
  if (auto* timeline = qobject_cast<TimelineModel*>(view_.data())) return !timeline->busy();
  if (LoginPage* page = shown_login_page()) return page->qr_fetched();
  return true;
}

}  // namespace tessaly
