// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_harvest.hpp"

#include "app/prepared_content.hpp"
#include "views/qt_text.hpp"

namespace tessaly {

// Passes harvest events on to the window: each handler packs its data into a closure and gives it
// to post_, which is to run it against the shared target. Data is converted or prepared before
// posting, so the posted calls only hand over results. The end of the harvest is posted once,
// either when downloads begin or from finish(), whichever comes first.
WindowSync::WindowSync(WindowRunTarget target, std::function<void(std::function<void()>)> post, UserPtr owner,
                       std::filesystem::path account_dir, Endpoints endpoints, StatusLog& log)
    : target_(std::make_shared<const WindowRunTarget>(std::move(target))),
      post_(std::move(post)),
      owner_(std::move(owner)),
      account_dir_(std::move(account_dir)),
      endpoints_(std::move(endpoints)),
      log_(log) {}

// The posted calls capture the target, never this observer.
void WindowSync::on_progress_text(const std::string& text) {
  post_([t = target_, text = qs(text)] { t->progress_text(text); });
}

void WindowSync::on_message_count(long long count) {
  post_([t = target_, count] { t->message_count(count); });
}

void WindowSync::on_batch(HarvestBatch batch) {
  // std::function needs a copyable closure; behind a shared pointer, copying it does not copy the
  // batch.
  auto shared = std::make_shared<HarvestBatch>(std::move(batch));
  post_([t = target_, shared] { t->batch(*shared); });
}

void WindowSync::on_progress(double fraction, const std::string& line) {
  // An update's length is unknown: an indeterminate bar and the count of new items.
  if (fraction < 0) post_([t = target_, text = qs(line)] { t->progress_text(text); });
  // A negative fraction is passed on as it is, after its text; from 0 upwards the line is not
  // posted.
  post_([t = target_, fraction] { t->progress(fraction); });
}

void WindowSync::on_retry(const RetryNotice& notice) {
  post_([t = target_, text = qs(retry_text(notice))] { t->retry(text); });
}

bool WindowSync::on_harvested(std::shared_ptr<ArchiveFeed> feed) {
  // The archive's lists are cleaned up here; the GUI thread takes them.
  std::shared_ptr<PreparedContent> prepared;
  // Without a feed the window is still told, with a null pointer.
  if (feed) {
    prepared = prepare_content(std::move(*feed), owner_, account_dir_, endpoints_, log_);
    // This reference is dropped before the trim, so that memory it frees can be returned too.
    feed.reset();
    release_freed_memory();
  }
  post_([t = target_, prepared] { t->harvested(prepared); });
  return true;
}

void WindowSync::on_downloads_begin() {
  finish();
}

void WindowSync::on_download_progress(std::size_t done, std::size_t total) {
  post_([t = target_, done, total] { t->download_progress(done, total); });
}

void WindowSync::on_local_pictures(LocalPictures local) {
  auto shared = std::make_shared<LocalPictures>(std::move(local));
  post_([t = target_, shared] { t->local_pictures(*shared); });
}

// The flag makes repeated calls harmless: after on_downloads_begin() a later finish() posts
// nothing.
void WindowSync::finish() {
  if (harvest_ended_) return;
  harvest_ended_ = true;
  post_([t = target_] { t->harvest_ended(); });
}

}  // namespace tessaly
