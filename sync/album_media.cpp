// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/album_media.hpp"

#include <atomic>
#include <mutex>

#include "core/parallel_jobs.hpp"
#include "service/album_files.hpp"
#include "service/host_failures.hpp"
#include "service/media_stream.hpp"
#include "service/safe_text.hpp"
#include "store/album_state.hpp"

namespace tessaly {

namespace {

// Downloads the pending album files in parallel and records each result in the archive. run()
// lists the jobs and starts the workers; each worker fetches without the lock, then lands its
// result under mutex_, which guards the archive writes, the counters and the failure list. The
// atomic flags are read outside that lock and let one worker's trouble stop the others. The
// options, log, progress callback and token are held by reference and must outlive the object.
class AlbumDownload {
 public:
  AlbumDownload(Archive& archive, const PictureDownloadOptions& options, StatusLog& log,
                const DownloadProgress& progress, const CancelToken& cancel)
      : archive_(archive), options_(options), log_(log), progress_(progress), cancel_(cancel) {
    settings_.retry_backoff = options.retry_backoff;
    settings_.ca_file = options.ca_file;
    // One HostFailures is shared by all fetches, and summarise() later reads from it which hosts
    // were given up.
    settings_.hosts = &hosts_;
    settings_.write_capture_date = options.write_capture_date;
  }

  PictureSyncReport run() {
    jobs_ = pending_media(archive_.database());
    report_.total = jobs_.size();
    // With nothing pending, neither progress nor a log line is produced.
    if (jobs_.empty()) return report_;
    if (progress_) progress_(0, jobs_.size());
    run_parallel_jobs(
        jobs_.size(), options_.connections, [this] { return stopping(); },
        [this](std::size_t i) { work(i); });
    // An archive error caught in a worker is raised here in the caller's thread, in place of the
    // summary.
    if (record_error_) throw *record_error_;
    summarise();
    return report_;
  }

 private:
  bool stopping() const { return cancel_.cancelled() || disk_full_.load() || unrecordable_.load(); }

  void work(std::size_t i) {
    const MediaResult result = fetch(jobs_[i]);
    // Set before stopping() is asked, so the job that met the full disk is itself dropped below,
    // not recorded as failed. A file that did arrive is still recorded during a stop.
    if (result.disk_full) disk_full_ = true;
    if (!result.file && stopping()) return;
    land(jobs_[i], result);
  }

  MediaResult fetch(const PendingMedia& job) {
    const std::string folder = std::string(kAlbumsFolder) + "/" + job.folder;
    // Refused before any request; the result has no file, so land() records it as a failure with
    // this reason.
    if (!stays_inside(folder)) return {std::nullopt, "相册文件夹名无法使用", false, false};
    MediaTarget target;
    target.url = job.address;
    // Going through u8string makes the path read the folder name as UTF-8 on every platform,
    // Windows included.
    target.directory =
        options_.account_dir / std::filesystem::path(std::u8string(folder.begin(), folder.end()));
    target.stem = media_file_stem(job.date, job.key);
    target.date = job.date;
    target.video = job.video;
    return fetch_media(target, settings_, cancel_);
  }

  // Records the result and reports progress, one landing at a time.
  void land(const PendingMedia& job, const MediaResult& result) {
    const std::lock_guard lock(mutex_);
    try {
      if (result.file) {
        // Joined with '/' whatever the platform's own separator, and relative to the account
        // directory.
        const std::string relative =
            std::string(kAlbumsFolder) + "/" + job.folder + "/" + result.file->filename().string();
        record_media_saved(archive_.database(), job.album_id, job.key, relative);
        ++report_.saved;
      } else {
        record_media_failed(archive_.database(), job.album_id, job.key, result.reason);
        ++report_.failed;
        if (failures_.size() < kListedPictureFailures)
          failures_.push_back(printable_excerpt(job.address, 300) + "：" + result.reason);
      }
    } catch (const ArchiveError& e) {
      // Only the first error is kept, as later ones may merely follow from it.
      if (!record_error_) record_error_ = e;
      unrecordable_ = true;  // stops the others: nothing more can be recorded
    }
    // Failed jobs count as done too. The callback runs with mutex_ held, so a slow one delays the
    // other workers' landings.
    if (progress_) progress_(++done_, jobs_.size());
  }

  void summarise() {
    log_hosts_given_up(hosts_.given_up_hosts(), log_);
    log_.log(saved_album_files_line(report_.saved, report_.total),
             report_.failed > 0 ? "WARNING" : "SUCCESS");
    for (const std::string& failure : failures_) log_.log("相册文件下载失败：" + failure, "WARNING");
    // failures_ never holds more than report_.failed entries, so the unsigned subtraction cannot
    // wrap.
    if (report_.failed > failures_.size())
      log_.log("另有 " + std::to_string(report_.failed - failures_.size()) + " 个相册文件下载失败",
               "WARNING");
    // A full disk takes precedence over a cancellation when both happened.
    if (disk_full_) {
      report_.outcome = DownloadOutcome::disk_full;
      report_.message = "磁盘空间不足，相册文件下载已停止";
      log_.log(report_.message, "ERROR");
    } else if (cancel_.cancelled()) {
      report_.outcome = DownloadOutcome::cancelled;
      report_.message = "相册文件下载已取消";
    }
  }

  Archive& archive_;
  const PictureDownloadOptions& options_;
  StatusLog& log_;
  const DownloadProgress& progress_;
  const CancelToken& cancel_;
  MediaFetchSettings settings_;
  HostFailures hosts_;
  std::vector<PendingMedia> jobs_;
  std::atomic<bool> disk_full_{false};
  std::atomic<bool> unrecordable_{false};
  std::mutex mutex_;
  std::size_t done_ = 0;
  std::vector<std::string> failures_;
  std::optional<ArchiveError> record_error_;
  PictureSyncReport report_;
};

}  // namespace

PictureSyncReport download_album_media(Archive& archive, const PictureDownloadOptions& options,
                                       StatusLog& log, const DownloadProgress& progress,
                                       const CancelToken& cancel) {
  // The copy replaces the caller's account_dir with the archive's own directory, so the files land
  // where the recorded relative paths lead. It must live until run() returns.
  PictureDownloadOptions with_dir = options;
  with_dir.account_dir = archive.file().parent_path();
  return AlbumDownload(archive, with_dir, log, progress, cancel).run();
}

std::string saved_album_files_line(std::size_t saved, std::size_t total) {
  return "已保存 " + std::to_string(saved) + "/" + std::to_string(total) + " 个相册文件";
}

}  // namespace tessaly
