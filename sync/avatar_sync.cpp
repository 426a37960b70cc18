// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/avatar_sync.hpp"

#include "service/avatar_download.hpp"
#include "service/safe_text.hpp"
#include "store/archive_error.hpp"
#include "store/avatar_state.hpp"
#include "store/picture_recorder.hpp"
#include "sync/picture_sync.hpp"

namespace tessaly {

namespace {

// Failures beyond this number are counted in one closing line instead of being named.
constexpr std::size_t kListedAvatarFailures = 20;
constexpr std::size_t kLoggedUinLimit = 40;
constexpr std::size_t kLoggedReasonLimit = 200;

// Result i belongs to job i, so `jobs` must be the list the download was given, in the same order.
// With 25 failures, 20 are named and the last line speaks of the other 5.
void log_failures(const std::vector<AvatarJob>& jobs, const AvatarReport& report, StatusLog& log) {
  std::size_t listed = 0;
  for (std::size_t i = 0; i < report.results.size() && listed < kListedAvatarFailures; ++i) {
    const AvatarResult& r = report.results[i];
    if (r.status != PictureStatus::failed) continue;
    ++listed;
    log.log("头像下载失败：" + printable_excerpt(jobs[i].uin, kLoggedUinLimit) + "（" +
                printable_excerpt(r.reason, kLoggedReasonLimit) + "），下次获取后会再试",
            "ERROR");
  }
  if (report.failed > listed)
    log.log("另有 " + std::to_string(report.failed - listed) + " 个头像下载失败，未逐一列出", "ERROR");
}

}  // namespace

std::string saved_avatars_line(std::size_t saved) {
  return "已保存 " + std::to_string(saved) + " 个头像";
}

AvatarSyncReport sync_avatars(Archive& archive, const PictureDownloadOptions& options, StatusLog& log,
                              const CancelToken& cancel) {
  AvatarSyncReport sync;
  try {
    const std::vector<AvatarJob> jobs = avatars_to_fetch(archive);
    sync.total = jobs.size();
    // Returns with the total set and nothing saved or failed, also when cancelled before the first
    // download.
    if (jobs.empty() || cancel.cancelled()) return sync;
    AvatarRecorder recorder(archive, jobs);
    // Each result goes to the recorder as it lands, not after the whole download.
    const AvatarReport report =
        download_avatars(jobs, options, cancel,
                         [&recorder](std::size_t job, const AvatarResult& r) { recorder.landed(job, r); });
    // Comes before the counts are taken over: a recording error raised here goes to the handler
    // below, and saved and failed stay 0.
    recorder.rethrow_failure();
    sync.saved = report.saved;
    sync.failed = report.failed;
    log_hosts_given_up(report.hosts_given_up, log);
    log_failures(jobs, report, log);
    if (report.outcome == DownloadOutcome::disk_full) log.log("磁盘空间不足，头像下载已停止", "ERROR");
    // A download that stopped early without saving anything gets no line; a finished one gets it
    // even for 0.
    if (report.saved > 0 || report.outcome == DownloadOutcome::finished)
      log.log(saved_avatars_line(report.saved), report.failed == 0 ? "SUCCESS" : "INFO");
  } catch (const ArchiveError& e) {
    log.log(std::string("头像无法记入存档：") + e.what(), "ERROR");
  }
  return sync;
}

}  // namespace tessaly
