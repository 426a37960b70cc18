// SPDX-License-Identifier: GPL-3.0-or-later
// AppController, the run: a backup run on a worker (sync/backup_run.hpp)
// whose reports come back to the GUI thread, the picture bar that follows
// it, and "完整重新获取".
#include <utility>

#include "app/app_controller.hpp"
#include "app/prepared_content.hpp"
#include "app/window_harvest.hpp"
#include "app/window_pictures.hpp"
#include "core/utf8.hpp"
#include "export/atomic_file.hpp"
#include "model/cleanup.hpp"
#include "store/picture_state.hpp"
#include "sync/backup_run.hpp"
#include "sync/picture_sync.hpp"
#include "views/dashboard_model.hpp"
#include "views/login_page.hpp"
#include "views/picture_settings.hpp"
#include "views/qt_text.hpp"

namespace tessaly {

// Runs a backup or a picture download on a worker and hands the reports to handlers here through
// jobs_.post. Harvest reports carry the generation taken at the start, and handlers drop those
// with an older number, so a logout silences a run that is still ending. harvest_running_ holds
// from the start until on_harvest_ended, which takes no generation. Pictures have their own token
// and generation from pictures_, and what follows their end is set in start_picture_download. A
// full harvest asked for during a download waits for that end.
void AppController::start_harvest(bool full) {
  if (harvest_running_.exchange(true)) return;  // one harvest at a time
  emit harvestChanged();
  // The closures below keep this number. If this run is 4 and a logout raises the counter to 5,
  // every handler that compares them drops what run 4 still reports.
  const std::uint64_t generation = ++harvest_generation_;
  state_.reset_save_content();  // the batches, or the archive at the end, fill it anew
  BackupOptions backup;
  backup.service = service_options();
  backup.account_dir = path_from_utf8(state_.save_path);
  // With no known user an empty User stands in, so the worker and its observer get a non-null
  // owner.
  backup.owner =
      state_.now_login_user ? state_.now_login_user : std::make_shared<User>(User(endpoints(), "", ""));
  backup.full = full;
  backup.site_before_downloads = true;  // the lists are shown while the pictures download
  backup.downloads = picture_options();
  backup.site_writer = [this](Archive& archive, const Endpoints& table, StatusLog& log) {
    return site_.write(archive, table, log);
  };
  // Token and generation are taken before the worker starts, so the closures carry values and need
  // not ask pictures_ later. The token is separate from the job's own, and run_backup gets both.
  const CancelToken downloads_cancel = pictures_->arm();
  const std::uint64_t pictures_generation = pictures_->generation();
  WindowRunTarget target;
  target.progress_text = [this, generation](const QString& text) {
    on_harvest_progress_text(generation, text);
  };
  target.message_count = [this, generation](long long count) { on_harvest_count(generation, count); };
  target.batch = [this, generation](HarvestBatch& batch) { on_harvest_batch(generation, batch); };
  target.progress = [this, generation](double fraction) { on_harvest_progress(generation, fraction); };
  target.retry = [this, generation](const QString& text) { on_harvest_retry(generation, text); };
  target.harvested = [this, generation](const std::shared_ptr<PreparedContent>& prepared) {
    on_harvest_finished(generation, prepared);
  };
  // No generation here: after a logout has raised the counter the end must still arrive, or
  // harvest_running_ would stay true and maybe_finish_logout would keep waiting.
  target.harvest_ended = [this] { on_harvest_ended(); };
  target.download_progress = [this, pictures_generation](std::size_t done, std::size_t total) {
    pictures_->on_progress(pictures_generation, done, total);
  };
  target.local_pictures = [this, pictures_generation](LocalPictureMap& local) {
    pictures_->on_local(pictures_generation, local);
  };
  harvest_worker_ = jobs_.start([this, backup = std::move(backup), downloads_cancel,
                                 target = std::move(target)](const CancelToken& cancel) {
    auto post = [this](std::function<void()> fn) { jobs_.post(std::move(fn)); };
    WindowSync observer(target, post, backup.owner, backup.account_dir, backup.service.endpoints, log_);
    run_backup(backup, session_, log_, observer, cancel, downloads_cancel);
    observer.finish();
    // Posted once run_backup has returned, also when no archive was prepared. end() can therefore
    // come without a begin() from on_harvest_finished.
    post([this] { pictures_->end(); });
  });
}

void AppController::on_harvest_progress_text(std::uint64_t generation, const QString& text) {
  if (generation != harvest_generation_) return;
  // Kept even when no login page is shown, because on_harvest_progress puts this text back after a
  // retry notice.
  harvest_progress_text_ = text;
  showing_retry_ = false;
  if (LoginPage* page = shown_login_page(); page && page->login_content_shown())
    page->set_progress_text(text);
}

void AppController::on_harvest_count(std::uint64_t generation, long long count) {
  // The count is stored under a key made from the uin, so without a user there is nowhere to put
  // it.
  if (generation != harvest_generation_ || !state_.now_login_user) return;
  client_store_->setValue(QString::fromStdString(message_count_key(state_.now_login_user->uin)), count);
  client_store_->sync();
}

void AppController::on_harvest_batch(std::uint64_t generation, HarvestBatch& batch) {
  if (generation != harvest_generation_ || harvest_worker_.stop_requested()) return;
  // Elements are moved out of the caller's batch and appended, so batches stay in order of arrival
  // and the caller must not use them afterwards.
  state_.all_messages.insert(state_.all_messages.end(), std::make_move_iterator(batch.messages.begin()),
                             std::make_move_iterator(batch.messages.end()));
  state_.friends.insert(state_.friends.end(), std::make_move_iterator(batch.friends.begin()),
                        std::make_move_iterator(batch.friends.end()));
}

void AppController::on_harvest_retry(std::uint64_t generation, const QString& text) {
  if (generation != harvest_generation_) return;
  // The notice is not saved in harvest_progress_text_, so the ordinary text survives it and
  // returns with the next progress report.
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
  // A negative fraction still reaches the login page but leaves the taskbar as it was: after 0.4,
  // a report of -1 keeps the taskbar at 0.4.
  if (fraction >= 0) taskbar_.set_progress(fraction);
}

void AppController::on_harvest_finished(std::uint64_t generation,
                                        const std::shared_ptr<PreparedContent>& prepared) {
  // A result that arrives after a logout must not refill state_ with the former account's lists.
  if (generation != harvest_generation_ || harvest_worker_.stop_requested()) return;
  // The runner has logged the end line; empty the page, unlock and show the
  // dashboard. With an archive the lists hold everything it keeps, cleaned
  // up on the worker; without one they are this harvest's batches.
  if (prepared) {
    // The whole state is replaced on the next line, so the user set at login is carried over
    // first. The archive path after it is read from the new state's save_path.
    prepared->state.now_login_user = state_.now_login_user;
    state_ = std::move(prepared->state);
    set_archive_file(qs(path_to_utf8(Archive::file_in(path_from_utf8(state_.save_path)))));
  } else {
    clean_content(state_, log_);
  }
  unlockTabs();
  // Only the figures are moved out; prepared itself stays non-null, so the test at the end still
  // holds.
  show_view(ViewKind::Dashboard, prepared ? make_dashboard(std::move(prepared->figures)) : make_dashboard());
  // Raised before the signal, so a slot that reads the counter sees this harvest included.
  ++harvests_finished_;
  emit harvestFinished();
  // Only a harvest into the archive is followed by the pictures.
  if (prepared) start_picture_download();
}

PictureDownloadOptions AppController::picture_options() const {
  // Read while a run is being set up and handed on by value; a setting changed during a download
  // takes effect with the next one.
  PictureDownloadOptions options;
  options.connections = picture_settings_->connections();
  options.write_capture_date = picture_settings_->write_capture_date();
  options.limits = options_.timeouts.image;
  options.retry_backoff = options_.timeouts.retry_backoff;
  options.ca_file = options_.ca_file;
  return options;
}

void AppController::start_picture_download() {
  pictures_->begin([this](LocalPictureMap& local) { state_.local_pictures = std::move(local); },
                   [this] {
                     // Reading and clearing in one step makes one request lead to one full
                     // harvest.
                     const bool full = std::exchange(full_after_pictures_, false);
                     if (full) pictures_->forget_resume();
                     // fullHarvest checks pictures_->running() again and would merely set the flag
                     // anew if it were true, so this callback relies on the run being over by now.
                     if (full && !logout_pending_) fullHarvest();
                     maybe_finish_logout();
                   });
}

void AppController::resume_downloads() {
  // A harvest downloads pictures into the same archive itself, so the two must not overlap.
  if (pictures_->running() || harvest_running_.load() || logout_pending_ || state_.save_path.empty()) return;
  const CancelToken downloads_cancel = pictures_->arm();
  const std::uint64_t generation = pictures_->generation();
  // Called before the worker starts, so both callbacks are in place when its first report is
  // posted.
  start_picture_download();
  // The job gets copies of the folder, options and endpoints and reads nothing from state_, which
  // the GUI thread may replace meanwhile.
  downloads_worker_ =
      jobs_.start([this, dir = path_from_utf8(state_.save_path), options = picture_options(),
                   table = endpoints(), downloads_cancel, generation](const CancelToken& cancel) {
        auto post = [this](std::function<void()> fn) { jobs_.post(std::move(fn)); };
        // Logout stops the job and the download's own token alike.
        const CancelToken& stop = downloads_cancel;
        try {
          Archive archive(Archive::file_in(dir), ArchiveAccess::write);
          const DownloadProgress progress = [&](std::size_t done, std::size_t total) {
            post([this, generation, done, total] { pictures_->on_progress(generation, done, total); });
          };
          const PictureSyncReport report = sync_pictures(archive, options, log_, progress, stop);
          // Shared ownership lets the posted function be copied without copying the map, and still
          // gives on_local a map it may modify.
          auto local = std::make_shared<LocalPictureMap>(local_list_pictures(archive, table));
          post([this, generation, local] { pictures_->on_local(generation, *local); });
          // With nothing saved, or after a stop, the site is left as it is.
          if (report.saved > 0 && !stop.cancelled() && !cancel.cancelled()) site_.write(archive, table, log_);
        } catch (const ArchiveError& e) {
          log_.log(std::string("图片下载无法使用存档：") + e.what(), "ERROR");
        }
        // Outside the try block, so a run that failed with ArchiveError is ended too.
        post([this] { pictures_->end(); });
      });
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
    // Set before cancel(), so the end callback in start_picture_download finds it and calls this
    // method again.
    full_after_pictures_ = true;
    pictures_->cancel();
    return;
  }
  start_harvest(true);
}

void AppController::set_full_next(bool full) {
  // An unchanged value emits nothing. on_logged_in reads the flag when it starts the harvest.
  if (full_next_ == full) return;
  full_next_ = full;
  emit fullNextChanged();
}

void AppController::on_harvest_ended() {
  // Cleared before the last call, since maybe_finish_logout returns at once while it is true.
  harvest_running_.store(false);
  emit harvestChanged();
  maybe_finish_logout();
}

}  // namespace tessaly
