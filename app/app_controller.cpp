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
#include "model/list_registry.hpp"
#include "app/window_pictures.hpp"
#include "store/picture_state.hpp"
#include "views/picture_settings.hpp"
#include "export/atomic_file.hpp"
#include "service/http_client.hpp"
#include "views/all_items_model.hpp"
#include "views/albums_view_model.hpp"
#include "views/all_pictures_model.hpp"
#include "views/board_model.hpp"
#include "views/blogs_view_model.hpp"
#include "views/dashboard_model.hpp"
#include "views/hitokoto.hpp"
#include "views/login_page.hpp"
#include "views/paginated_container.hpp"
#include "views/picture_wall_model.hpp"
#include "views/posts_model.hpp"
#include "views/qt_text.hpp"
#include "views/search_results.hpp"
#include "views/timeline_model.hpp"

namespace tessaly {

namespace {

// Builds the window's views and routes between them, with slow work running on jobs_ and its
// results coming back to the GUI thread. A navigation enters through changeRoute or one of the
// open methods, which make a new view object with the controller as parent and hand it to
// show_view, where the previous view is retired. Views that read the archive are given
// archive_file_, and several openers do nothing while it is empty. Jobs use the log and the
// collections that the controller owns, so the destructor joins them before those members go.
// settled() reads the state all of this leaves behind to tell whether the window has come to rest.
StatusLog::Options log_options(const Settings& settings) {
  StatusLog::Options o;
  o.is_debug = settings.is_debug;
  return o;
}

// Set by each constructor and cleared by a destructor only if it still points at that object. Once
// the newest controller is gone, create() returns null even if an older one is alive.
AppController* newest_controller = nullptr;

// Stands in for the announcement both when the request throws and when the controller starts
// offline.
const char* const kAnnouncementFallback = "获取公告失败，直接点击右侧获取内容即可正常获取";

}  // namespace

// options_ is declared before log_, so it is already filled when log_options reads it. The
// parameter has been moved from by then, which is why the body uses options_ only.
AppController::AppController(AppOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), log_(log_options(options_.settings)) {
  newest_controller = this;
  // Without a file name QSettings finds its storage through the application identity, so
  // set_application_identity must have run before a controller is built.
  client_store_ = options_.client_store_file.isEmpty()
                      ? std::make_unique<QSettings>()
                      : std::make_unique<QSettings>(options_.client_store_file, QSettings::IniFormat);
  picture_settings_ = new PictureSettings(*client_store_, this);
  pictures_ = new WindowPictures(this);
  connect(pictures_, &WindowPictures::resumeRequested, this, &AppController::resume_downloads);
  reset_badge();
  // The status line is one sink of the log. Entries may come from any thread;
  // each is handed to the GUI thread in the order it was logged.
  sink_id_ = log_.add_sink([this](const LogEntry& entry) {
    // The line and colour are copied into the inner lambda because entry is only a reference and
    // the call runs later. With this as the context object, Qt drops calls that are still queued
    // when the controller is destroyed.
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
  // Marks the object as C++'s, so that the QML engine does not delete it when the engine itself is
  // torn down.
  if (newest_controller) QJSEngine::setObjectOwnership(newest_controller, QJSEngine::CppOwnership);
  return newest_controller;
}

AppController::~AppController() {
  if (newest_controller == this) newest_controller = nullptr;
  // Views' exports and image saves run on the same jobs, with references to
  // the log and the collections. The run's downloads stop by a token of
  // their own.
  pictures_->stop();
  jobs_.stop_all_and_join();
  // Removed after the join because a job may log until it ends. The sink captures this, so it must
  // not stay registered past the destructor.
  log_.remove_sink(sink_id_);
}

void AppController::start() {
  if (offline()) {
    // Opened on an archive (--account): no announcement is fetched.
    announcement_ = QString::fromUtf8(kAnnouncementFallback);
    // settled() waits for this flag, so it is set although nothing was fetched. Otherwise a window
    // opened offline would never count as settled.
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

// The fixed tabs surround the registry's lists, so an entry added to content_lists appears between
// the first tab and the picture wall with no change here.
QVariantList AppController::tabs() const {
  QVariantList list;
  const auto add = [&list](const QString& label, const QString& key, bool raised, bool always) {
    list.append(QVariantMap{{"label", label}, {"key", key}, {"raised", raised}, {"always", always}});
  };
  add(QStringLiteral("获取内容"), QStringLiteral("GetContent"), true, true);
  for (const ListEntry& entry : content_lists)  // the lists, from their registry
    add(qs(std::string(entry.title)), qs(std::string(entry.key)), true, false);
  add(QStringLiteral("照片墙"), QStringLiteral("Pictures"), true, false);
  add(QStringLiteral("全部动态"), QStringLiteral("AllItems"), true, false);
  add(QStringLiteral("退出当前账号登录"), QStringLiteral("Logout"), true, true);
  add(QStringLiteral("Powered by Quorvane"), QStringLiteral("Github"), false, true);
  return list;
}

void AppController::unlockTabs() {
  // Leaving early when nothing changes keeps repeated calls from emitting tabsChanged again, as in
  // relockTabs.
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
        // The stop flag exists only once the job runs, so the lambda is mutable and completes its
        // own copy of the request here.
        request.cancel = stop.flag();
        try {
          // The status is not examined: an error page's body is shown as it is.
          return qs(utf8::decode_lossy(http_get(request).body));
        } catch (const std::exception&) {
          return QString::fromUtf8(kAnnouncementFallback);
        }
      },
      [this](const QString& text) {
        // Text and flag are both set before the signal, because the two properties share
        // announcementChanged and QML may read either as soon as it fires.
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

// Makes `view` the shown one. Kind and pointer are both set before the signal, since both
// properties notify through viewChanged. The old view is deleted after the signal and through
// deleteLater, so bindings can move off it first and a handler still running inside it can return.
// Passing the view already shown neither stops nor deletes it.
void AppController::show_view(ViewKind kind, QObject* view) {
  // view_ is a QPointer, so a view that was destroyed elsewhere reads as null here and the steps
  // for the old one are skipped.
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

// Takes figures computed beforehand and adds the two parts that may come later, the memories from
// the archive file and the quotation; settled() waits for both. The quotation job gets the
// dashboard as its receiver, not the controller, because its callback touches the dashboard and a
// navigation may delete that first.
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
        // Works on a captured copy of the endpoint table, so the worker thread does not read the
        // controller's settings.
        return get_hitokoto(table, quotation_limits(), stop.flag());
      },
      [dashboard](const Quotation& quotation) { dashboard->set_quotation(quotation); });
  return dashboard;
}

// An unknown key matches no branch and leaves the view as it is. Logout changes no view either: it
// only opens the confirmation, and the answer arrives through handleClose.
void AppController::changeRoute(const QString& key) {
  if (key == "GetContent") {
    QObject* page = create_get_content_page();
    // create_get_content_page decides between the dashboard and the login page, so the kind is
    // read back from the type of object it returned.
    show_view(qobject_cast<Dashboard*>(page) ? ViewKind::Dashboard : ViewKind::Login, page);
  } else if (PaginatedContainer::is_list_route(key)) {
    show_view(ViewKind::List, makeListView(key));
  } else if (key == "Pictures") {
    show_view(ViewKind::Pictures, makePictureWall());
  } else if (is_module_view(key)) {
    openModuleView(key);
  } else if (key == "AllItems") {
    // Without an open archive makeAllItems returns null. The current view then stays, where
    // show_view would have replaced it with nothing.
    if (QObject* all = makeAllItems()) show_view(ViewKind::AllItems, all);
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

void AppController::openItem(qlonglong item_id) {
  show_search(QString(), 0, 0, item_id);
}

// Shared by openSearch, openMonth and openItem, which set the filter they mean and leave the rest
// at empty text or 0: openMonth(2015, 6) arrives as no text, year 2015, month 6, item 0. The
// archive file must stay last, because a filter set after it would miss the first search.
void AppController::show_search(const QString& text, int year, int month, qlonglong item_id) {
  if (archive_file_.isEmpty()) return;
  auto* results = new SearchResults(jobs_, this);
  results->set_endpoints(endpoints());
  results->set_text(text);
  results->set_year(year);
  results->set_month(month);
  results->set_item_id(item_id);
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

QObject* AppController::makeAllItems() {
  if (archive_file_.isEmpty()) return nullptr;
  auto* items = new AllItemsModel(jobs_, this);
  items->set_endpoints(endpoints());
  items->set_archive_file(archive_file_);
  return items;
}

void AppController::openSameContent(const QString& text) {
  if (archive_file_.isEmpty()) return;
  auto* items = new AllItemsModel(jobs_, this);
  items->set_endpoints(endpoints());
  items->set_same_text(text);  // before the archive: the first page read is already the filtered one
  items->set_archive_file(archive_file_);
  show_view(ViewKind::AllItems, items);
}

void AppController::openAllPictures() {
  if (archive_file_.isEmpty()) return;
  auto* pictures = new AllPicturesModel(jobs_, this);
  pictures->load(archive_file_);
  show_view(ViewKind::AllPictures, pictures);
}

// These keys must match the branches of openModuleView. A key accepted here but not handled there
// would end in changeRoute without any change of view.
bool AppController::is_module_view(const QString& key) {
  return key == QStringLiteral("Posts") || key == QStringLiteral("Albums") ||
         key == QStringLiteral("Board") || key == QStringLiteral("Blogs");
}

// Albums and Blogs have view classes of their own, while Posts and Board share ModuleListModel and
// differ only in the object made and its kind. The archive path is not checked, so a view is also
// opened while there is no archive.
void AppController::openModuleView(const QString& key) {
  if (key == QStringLiteral("Albums")) {
    auto* albums = new AlbumsViewModel(jobs_, log_, this);
    // Qt drops these connections when the view is deleted, so repeated visits do not pile up
    // reloads.
    connect(this, &AppController::harvestFinished, albums, &AlbumsViewModel::reload);
    connect(pictures_, &WindowPictures::ended, albums, &AlbumsViewModel::reload);
    albums->load(archive_file_);
    show_view(ViewKind::Albums, albums);
    return;
  }
  if (key == QStringLiteral("Blogs")) {
    auto* blogs = new BlogsViewModel(jobs_, log_, this);
    connect(this, &AppController::harvestFinished, blogs, &BlogsViewModel::reload);
    connect(pictures_, &WindowPictures::ended, blogs, &BlogsViewModel::reload);
    blogs->load(archive_file_);
    show_view(ViewKind::Blogs, blogs);
    return;
  }
  ModuleListModel* model = nullptr;
  ViewKind kind = ViewKind::Posts;
  if (key == QStringLiteral("Posts")) {
    model = new PostsModel(jobs_, this);
  } else if (key == QStringLiteral("Board")) {
    model = new BoardModel(jobs_, this);
    kind = ViewKind::Board;
  } else {
    // Leaves before the connections below, since model is still null for an unknown key.
    return;
  }
  // What a run or a download has added is read again while the view is shown.
  connect(this, &AppController::harvestFinished, model, &ModuleListModel::reload);
  connect(pictures_, &WindowPictures::ended, model, &ModuleListModel::reload);
  model->set_archive_file(archive_file_);
  show_view(kind, model);
}

// Works from the collections in state_ and takes no archive path, so unlike makeAllItems it has no
// null result.
QObject* AppController::makePictureWall() {
  auto* wall = new PictureWallModel(state_, log_, jobs_, this);
  wall->set_picture_settings(picture_settings_);
  return wall;
}

QString AppController::rounded(const QString& url, double radius) const {
  return rounded_image_source(url, radius);
}

void AppController::openOfflineSite() {
  if (state_.save_path.empty()) {
    log_.log("还没有账号目录，无法打开离线存档", "ERROR");
    return;
  }
  // Directory and endpoint table are copied before the job starts, so a logout or another archive
  // opened meanwhile cannot change where the worker writes.
  const std::filesystem::path dir = path_from_utf8(state_.save_path);
  const Endpoints table = endpoints();
  jobs_.run(
      this,
      [this, dir, table](const CancelToken&) {
        const SiteOwner::Index index = site_.existing_or_write(dir, table, log_);
        // An empty path tells the callback on the GUI thread that there is no page to open.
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

// Work that counts under any view is checked first, then the shown view by its type, since each
// has its own sign of being finished.
bool AppController::settled() const {
  if (!announcement_done_ || harvest_running_.load() || logout_pending_ || pictures_->running()) return false;
  if (auto* dashboard = qobject_cast<Dashboard*>(view_.data()))
    return dashboard->quotation_done() && !(dashboard->memories() && dashboard->memories()->busy());
  if (auto* results = qobject_cast<SearchResults*>(view_.data())) return !results->busy();
  if (auto* timeline = qobject_cast<TimelineModel*>(view_.data())) return !timeline->busy();
  if (auto* all = qobject_cast<AllItemsModel*>(view_.data())) return !all->busy();
  // This model has no busy test here; a negative count means that its load has not finished.
  if (auto* pictures = qobject_cast<AllPicturesModel*>(view_.data())) return pictures->count() >= 0;
  // Not being busy is not enough, because a model whose first read has not begun is idle too.
  if (auto* module = qobject_cast<ModuleListModel*>(view_.data()))
    return module->read_once() && !module->busy();
  if (auto* albums = qobject_cast<AlbumsViewModel*>(view_.data())) return !albums->busy();
  // A blog's body is loaded apart from the list, so both must be idle.
  if (auto* blogs = qobject_cast<BlogsViewModel*>(view_.data())) return !blogs->busy() && !blogs->body_busy();
  // A login page is at rest once its QR code is there; waiting for the login itself would depend
  // on somebody scanning it.
  if (LoginPage* page = shown_login_page()) return page->qr_fetched();
  // Views without a test above, such as the announcement, count as settled.
  return true;
}

}  // namespace tessaly
