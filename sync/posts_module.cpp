// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/posts_module.hpp"

#include "sync/picture_sync.hpp"
#include "store/posts_state.hpp"
#include "sync/posts_read.hpp"

namespace tessaly {

void PostsModule::prepare(Archive& archive) {
  prepare_posts_tables(archive);
}

// The order of the tests matters. With no stored progress the read is a first one even if a full
// one was requested, and a full request wins over resuming an unfinished read.
HarvestMode PostsModule::mode(Archive& archive, bool full_requested) {
  const std::optional<PostsProgress> progress = posts_progress(archive);
  if (!progress) return HarvestMode::first;
  if (full_requested) return HarvestMode::full;
  return progress->finished ? HarvestMode::update : HarvestMode::resume;
}

ModuleReport PostsModule::read(Archive& archive, HarvestMode mode, const ModuleContext& context) {
  return read_posts(archive, mode, context);
}

// Works like the feed's picture step through the shared download_and_record, but takes its jobs
// from the posts' pictures, logs failures as one count and fetches no avatars.
PictureSyncReport PostsModule::download_media(Archive& archive, const PictureDownloadOptions& options,
                                              StatusLog& log, const DownloadProgress& progress,
                                              const CancelToken& cancel) {
  PictureSyncReport sync;
  const std::vector<PictureJob> jobs = post_pictures_to_fetch(archive);
  sync.total = jobs.size();
  if (jobs.empty()) return sync;
  // The caller's options are const, so the directory is set in a copy.
  PictureDownloadOptions into = options;
  into.account_dir = archive.file().parent_path();
  log.log("正在下载说说的 " + std::to_string(jobs.size()) + " 张图片...", "INFO");
  // Announces the total before the first download; the callback may be empty.
  if (progress) progress(0, jobs.size());
  const DownloadReport report = download_and_record(archive, jobs, into, log, progress, cancel, sync);
  if (report.failed > 0)
    log.log("说说有 " + std::to_string(report.failed) + " 张图片下载失败，下次获取后会再试", "ERROR");
  // An early stop logs the download's own message, as an error unless the user cancelled.
  if (report.outcome == DownloadOutcome::finished)
    log.log("说说：" + saved_pictures_line(report.saved, jobs.size()),
            report.failed == 0 ? "SUCCESS" : "INFO");
  else
    log.log(report.message, report.outcome == DownloadOutcome::cancelled ? "INFO" : "ERROR");
  return sync;
}

}  // namespace tessaly
