// SPDX-License-Identifier: GPL-3.0-or-later
// AppController, the session: the login page and what follows a login, an
// archive opened without one, and the logout with its confirmation.
#include <QVariantMap>

#include "app/app_controller.hpp"
#include "app/prepared_content.hpp"
#include "app/window_pictures.hpp"
#include "core/utf8.hpp"
#include "export/atomic_file.hpp"
#include "export/output_dir.hpp"
#include "store/picture_state.hpp"
#include "sync/archive_harvest.hpp"
#include "views/dashboard_model.hpp"
#include "views/local_pictures.hpp"
#include "views/login_page.hpp"
#include "views/qt_text.hpp"

namespace tessaly {

namespace {

// The account's own avatar as the download saved it (avatars/<uin>.<ext>),
// as a file: URL; empty when there is none.
QString saved_owner_avatar(const std::filesystem::path& account_dir, const std::string& uin) {
  // The first match wins, so a png is preferred when several formats exist.
  for (const char* extension : {"png", "jpg", "gif", "webp"}) {
    const std::filesystem::path file = account_dir / "avatars" / path_from_utf8(uin + "." + extension);
    // The error_code overload makes a path that cannot be examined count as absent instead of
    // throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) return local_file_url(file);
  }
  return {};
}

// The archives of the output base directory as the login page lists them.
QVariantList archive_listings() {
  const std::vector<ArchiveListing> found = find_archives(base_directory());
  QVariantList archives;
  for (const ArchiveListing& listing : found) {
    if (!listing.summary) continue;
    const ArchiveSummary& s = *listing.summary;
    // The folder name serves as the uin, and openArchive joins it to the base directory again:
    // folder "10001" gives uin "10001" and then base/10001.
    archives.append(QVariantMap{
        {"uin", qs(listing.account_dir_name)},
        {"name", qs(s.name)},
        {"items", static_cast<qlonglong>(s.items)},
        {"last", s.last_harvest ? qs(format_datetime_seconds(s.last_harvest->started)) : QString()},
        {"avatar", saved_owner_avatar(base_directory() / path_from_utf8(listing.account_dir_name),
                                      listing.account_dir_name)}});
  }
  return archives;
}

}  // namespace

LoginPage* AppController::shown_login_page() const {
  // Null when there is no view or it is some other page, so callers test the result.
  return qobject_cast<LoginPage*>(view_.data());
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
  // Raised before start(), so the callback above finds the page counted even if it comes early. A
  // logout waits until the count is back at zero.
  ++login_workers_;
  page->start();
  list_archives(page);
  return page;
}

void AppController::list_archives(LoginPage* page) {
  // The folders are scanned on the job, and the page receives the finished list.
  jobs_.run(
      page, [](const CancelToken&) { return archive_listings(); },
      [page](QVariantList archives) { page->set_archives(std::move(archives)); });
}

void AppController::openArchive(const QString& uin) {
  if (session_.has_user_cookies() || harvest_running_.load() || logout_pending_ || opening_archive_) return;
  // Stays true until on_archive_opened, so a second click meanwhile does nothing. offline_ is not
  // touched yet: it becomes true once the archive has really opened, while the network gate closes
  // now.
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
        // Stays null after an ArchiveError, which on_archive_opened takes as failure.
        std::shared_ptr<PreparedContent> prepared;
        try {
          Archive archive(Archive::file_in(dir), ArchiveAccess::read);
          // There is no login to name the owner, so the name comes from the archive's summary.
          const UserPtr owner = make_user(table, uin, archive.summary().name);
          prepared = prepare_content(load_marked_feed(archive, table), owner, dir, table, log_,
                                     local_list_pictures(archive, table));
        } catch (const ArchiveError& e) {
          std::error_code missing;
          // Looked up only after the failure, to tell an account without an archive file, where
          // logging in helps, from a file that cannot be opened.
          if (!std::filesystem::exists(Archive::file_in(dir), missing))
            log_.log("没有账号 " + uin + " 的存档：点击左侧的“获取内容”登录后即可获取", "ERROR");
          else
            log_.log(std::string("无法打开存档：") + e.what(), "ERROR");
        }
        // The archive has gone out of scope with the try block, so its memory is already freed
        // here.
        release_freed_memory();
        return prepared;
      },
      [this, uin](const std::shared_ptr<PreparedContent>& prepared) { on_archive_opened(prepared, uin); });
}

void AppController::on_archive_opened(const std::shared_ptr<PreparedContent>& prepared, const QString& uin) {
  opening_archive_ = false;
  // The answer may come late: a login or logout that happened meanwhile takes precedence over the
  // archive.
  if (!prepared || session_.has_user_cookies() || logout_pending_) {
    // Already offline means an earlier archive is still open; it stays, and so does the closed
    // network gate.
    if (offline_) return;
    set_offline(false);
    // The login page stopped for the archive starts again.
    if (view_kind_ == ViewKind::Login && !logout_pending_) show_view(ViewKind::Login, make_login_page());
    return;
  }
  if (LoginPage* page = shown_login_page()) page->stop();
  offline_ = true;
  // Replaced before the badge, archive path and dashboard are made, since they read from it. The
  // offline mark is set afterwards because the move would overwrite it.
  state_ = std::move(prepared->state);
  state_.offline = true;
  // The badge shows the account's saved avatar; without one, the logo (no request offline).
  const std::filesystem::path avatar = local_picture(state_, state_.now_login_user->avatar_url);
  set_badge(avatar.empty() ? badge_image_ : local_file_url(avatar), qs(state_.now_login_user->username));
  set_archive_file(qs(path_to_utf8(Archive::file_in(path_from_utf8(state_.save_path)))));
  log_.log("已打开存档：" + uin.toStdString() + "（离线，不会发出任何请求）", "SUCCESS");
  unlockTabs();
  show_view(ViewKind::Dashboard, make_dashboard(std::move(prepared->figures)));
}

QObject* AppController::create_get_content_page() {
  // maybe_finish_logout clears both conditions before it calls this, and so gets a login page.
  if (session_.has_user_cookies() || offline_) return make_dashboard();
  return make_login_page();
}

void AppController::on_logged_in(LoginPage* page, const UserPtr& user) {
  if (logout_pending_) return;
  // Without a user the badge and the stored user stay as they are, and the harvest still starts.
  if (user) {
    state_.now_login_user = user;
    set_badge(badge_image_, QString::fromStdString(user->username));
  }
  // Comes before start_harvest, which takes state_.save_path as the account's folder.
  create_user_dir(state_, log_);
  // The login may finish on a page that is no longer shown; the harvest starts either way.
  if (page == shown_login_page()) page->show_login_content();
  start_harvest(full_next_);
}

void AppController::handleClose(DialogAnswer answer) {
  dialog_open_ = false;
  emit dialogChanged();
  if (answer == DialogAnswer::Yes) logout();
}

void AppController::logout() {
  if (logout_pending_) return;
  logout_pending_ = true;
  emit logoutPendingChanged();
  // Stop what is running and drop whatever it still reports.
  harvest_worker_.stop();
  downloads_worker_.stop();
  // Reports already queued now carry an old number and are dropped by their handlers.
  ++harvest_generation_;
  pictures_->stop();
  if (LoginPage* page = shown_login_page()) page->stop();
  // Finishes at once when nothing is running. Otherwise the ends of the harvest, the login worker
  // and the pictures each call it again, and the last of them gets through.
  maybe_finish_logout();
}

void AppController::set_offline(bool offline) {
  if (network_gate_.offline() == offline) return;
  network_gate_.set_offline(offline);
  emit offlineChanged();
}

void AppController::loginToUpdate() {
  // The logout ends on a fresh login page, which is where the update begins.
  if (offline_) logout();
}

void AppController::maybe_finish_logout() {
  // Session and state are cleared only after every worker has ended. With a harvest and one login
  // worker active, the first end returns here and the second goes on.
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
  // Needs offline_ false, the session cleared and the network gate open: otherwise a dashboard
  // would be built, or the new login page would start behind a closed gate.
  show_view(ViewKind::Login, create_get_content_page());
  relockTabs();
  emit logoutPendingChanged();
  emit loggedOut();
}

}  // namespace tessaly
