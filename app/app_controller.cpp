#include "app/app_controller.hpp"

#include <QDesktopServices>
#include <QThreadPool>
#include <QUrl>
#include <QVariantMap>
#include <exception>

#include "app/rounded_image_provider.hpp"
#include "service/http_client.hpp"

namespace tessaly {

namespace {

StatusLog::Options log_options(const Settings& settings) {
  StatusLog::Options o;
  o.is_debug = settings.is_debug;
  return o;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

const char* const kAnnouncementFallback = "获取公告失败，直接点击右侧获取内容即可正常获取";

}  // namespace

AppController::AppController(AppOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), log_(log_options(options_.settings)) {
  reset_badge();
  // The status line is one sink of the log. Entries may come from any thread;
  // each is handed to the GUI thread in the order it was logged.
  sink_id_ = log_.add_sink([this](const LogEntry& entry) {
    QMetaObject::invokeMethod(
        this,
        [this, line = qs(entry.line), color = qs(entry.color)] {
          status_text_ = line;
          status_color_ = color;
          emit status_changed();
        },
        Qt::QueuedConnection);
  });
}

AppController::~AppController() {
  workers_.stop_all_and_join();
  // Views run exports and image saves on the global pool with references to
  // the log and the collections.
  QThreadPool::globalInstance()->waitForDone();
  log_.remove_sink(sink_id_);
}

void AppController::start() {
  fetch_announcement();
  log_.log("开始运行...", "SUCCESS");
}

QString AppController::title() const {
  return QStringLiteral("Tessaly v%1 Powered by Quorvane").arg(qs(options_.settings.version));
}
QString AppController::maker_url() const { return qs(endpoints().maker_url); }
QString AppController::logo_url() const { return qs(endpoints().logo_url); }
QString AppController::loading_url() const { return qs(endpoints().loading_url); }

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

void AppController::unlock_tabs() {
  if (tabs_unlocked_) return;
  tabs_unlocked_ = true;
  emit tabs_changed();
}

void AppController::relock_tabs() {
  if (!tabs_unlocked_) return;
  tabs_unlocked_ = false;
  emit tabs_changed();
}

void AppController::set_badge(const QString& image, const QString& name) {
  badge_image_ = image;
  badge_name_ = name;
  emit badge_changed();
}

void AppController::reset_badge() { set_badge(logo_url(), QStringLiteral("Quorvane")); }

void AppController::fetch_announcement() {
  HttpRequest request;
  request.url = endpoints().announcement_url;
  const auto& limits = options_.timeouts.announcement;
  request.connect_timeout = limits.connect;
  request.read_timeout = limits.read;
  request.total_timeout = limits.total;
  workers_.spawn([this, request](std::stop_token stop) mutable {
    CancelFlag cancel(stop);
    request.cancel = cancel.get();
    QString text;
    try {
      // The status is not examined: an error page's body is shown as it is.
      text = qs(decode_utf8_lossy(http_get(request).body));
    } catch (const std::exception&) {
      text = QString::fromUtf8(kAnnouncementFallback);
    }
    if (stop.stop_requested()) return;
    QMetaObject::invokeMethod(
        this,
        [this, text] {
          announcement_ = text;
          announcement_done_ = true;
          emit announcement_changed();
        },
        Qt::QueuedConnection);
  });
}

void AppController::show_view(const QString& kind, QObject* view) {
  QObject* old = view_;
  view_kind_ = kind;
  view_ = view;
  emit view_changed();
  if (old && old != view) old->deleteLater();
}

void AppController::change_route(const QString& key) {
  if (key == "Logout") {
    dialog_open_ = true;
    emit dialog_changed();
  } else if (key == "GetContent") {
    // Filled in by the login page and the dashboard.
  }
}

void AppController::handle_close(const QString& button_text) {
  dialog_open_ = false;
  emit dialog_changed();
  if (button_text == "Yes") {
    // logout
  }
}

QString AppController::rounded(const QString& url, double radius) const {
  return rounded_image_source(url, radius);
}

void AppController::open_maker_page() { QDesktopServices::openUrl(QUrl(maker_url())); }

bool AppController::settled() const { return announcement_done_; }

}  // namespace tessaly
