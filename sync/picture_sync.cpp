// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/picture_sync.hpp"

#include "service/safe_text.hpp"
#include "store/picture_recorder.hpp"
#include "store/picture_state.hpp"

namespace tessaly {

namespace {

// Limit handed to printable_excerpt for addresses, hosts and failure reasons alike.
constexpr std::size_t kLoggedAddressLimit = 300;

// Relies on results[i] describing jobs[i]. With 53 failures the loop logs the first 50 and the
// last line counts the other 3.
void log_failures(const std::vector<PictureJob>& jobs, const DownloadReport& report, StatusLog& log) {
  if (report.failed == 0) return;
  log.log("有 " + std::to_string(report.failed) + " 张图片下载失败，下次获取后会再试", "ERROR");
  std::size_t listed = 0;
  for (std::size_t i = 0; i < report.results.size() && listed < kListedPictureFailures; ++i) {
    const PictureResult& r = report.results[i];
    if (r.status != PictureStatus::failed) continue;
    ++listed;
    log.log("图片下载失败：" + printable_excerpt(jobs[i].address, kLoggedAddressLimit) + "（" +
                printable_excerpt(r.reason, kLoggedAddressLimit) + "）",
            "ERROR");
  }
  if (report.failed > listed)
    log.log("另有 " + std::to_string(report.failed - listed) + " 张图片下载失败，未逐一列出", "ERROR");
}

}  // namespace

void log_hosts_given_up(const std::vector<std::string>& hosts, StatusLog& log) {
  for (const std::string& host : hosts)
    log.log("图片服务器 " + printable_excerpt(host, kLoggedAddressLimit) +
                " 无法连接，本次跳过它的其余图片，下次获取后会再试",
            "ERROR");
}

std::string saved_pictures_line(std::size_t saved, std::size_t total) {
  return "已保存 " + std::to_string(saved) + "/" + std::to_string(total) + " 张图片";
}

// Fills in outcome, saved, failed and message, but not sync.total, which the callers set from
// their job list beforehand. Failed pictures are left for the caller to log; only the hosts given
// up are logged here.
DownloadReport download_and_record(Archive& archive, const std::vector<PictureJob>& jobs,
                                   const PictureDownloadOptions& options, StatusLog& log,
                                   const DownloadProgress& progress, const CancelToken& cancel,
                                   PictureSyncReport& sync) {
  // Built from the same job list as the download, so the index passed to landed() means the same
  // job in both.
  PictureRecorder recorder(archive, jobs);
  DownloadReport report =
      download_pictures(jobs, options, progress, cancel,
                        [&recorder](std::size_t job, const PictureResult& r) { recorder.landed(job, r); });
  // A recording failure surfaces here, once the download has returned. It leaves before `sync` is
  // filled in, so the report then still has its default outcome and counts.
  recorder.rethrow_failure();
  sync.outcome = report.outcome;
  sync.saved = report.saved;
  sync.failed = report.failed;
  sync.message = report.message;
  log_hosts_given_up(report.hosts_given_up, log);
  return report;
}

namespace {

// Downloads what the archive still lacks and logs the result.
PictureSyncReport sync_item_pictures(Archive& archive, const PictureDownloadOptions& options, StatusLog& log,
                                     const DownloadProgress& progress, const CancelToken& cancel) {
  PictureSyncReport sync;
  const std::vector<PictureJob> jobs = pictures_to_fetch(archive);
  sync.total = jobs.size();
  // The default outcome is `finished`, so an archive with no pictures to fetch still goes on to
  // its avatars in sync_pictures.
  if (jobs.empty()) return sync;
  log.log("正在下载 " + std::to_string(jobs.size()) + " 张图片...", "INFO");
  // The callback may be empty, and calling an empty std::function throws.
  if (progress) progress(0, jobs.size());
  const DownloadReport report = download_and_record(archive, jobs, options, log, progress, cancel, sync);
  log_failures(jobs, report, log);
  // Finished means that the run got to its end, not that each picture was saved, so failures lower
  // the line from SUCCESS to INFO.
  if (report.outcome == DownloadOutcome::finished)
    log.log(saved_pictures_line(report.saved, jobs.size()), report.failed == 0 ? "SUCCESS" : "INFO");
  else  // cancelled by the user: said plainly, with what was saved
    log.log(report.message, report.outcome == DownloadOutcome::cancelled ? "INFO" : "ERROR");
  return sync;
}

}  // namespace

// Takes the options by value because it changes them.
PictureSyncReport sync_pictures(Archive& archive, PictureDownloadOptions options, StatusLog& log,
                                const DownloadProgress& progress, const CancelToken& cancel) {
  // Must come before the downloads, as both the pictures and the avatars are given this directory.
  options.account_dir = archive.file().parent_path();
  PictureSyncReport sync = sync_item_pictures(archive, options, log, progress, cancel);
  // The token is checked again because a cancel may arrive after the last picture, when the
  // outcome is already `finished`.
  if (sync.outcome == DownloadOutcome::finished && !cancel.cancelled())
    sync.avatars = sync_avatars(archive, options, log, cancel);
  return sync;
}

}  // namespace tessaly
