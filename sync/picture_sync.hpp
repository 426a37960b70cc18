// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture step that follows a harvest, shared by both front ends: every
// picture of the archive not yet on disk is downloaded into pictures/ in the
// archive's directory (picture_download.hpp), each result is recorded in
// the archive as it lands (picture_recorder.hpp), and the log gets one line
// per host given up, the summary "已保存 N/M 张图片", each failure with its
// reason and, when the download stopped early (cancelled, disk full), why. Then, unless it stopped early,
// the avatars of the people met (avatar_sync.hpp), which never change the
// outcome.
#include <cstddef>
#include <string>
#include <vector>

#include "core/cancel_token.hpp"
#include "core/status_log.hpp"
#include "service/picture_download.hpp"
#include "store/archive.hpp"
#include "sync/avatar_sync.hpp"

namespace tessaly {

struct PictureSyncReport {
  DownloadOutcome outcome = DownloadOutcome::finished;
  std::size_t total = 0;  // pictures that were to be fetched
  std::size_t saved = 0;
  std::size_t failed = 0;
  std::string message;  // one line for the user when the outcome is not `finished`
  AvatarSyncReport avatars;
};

// The most failures listed one by one in the log; the rest are counted.
inline constexpr std::size_t kListedPictureFailures = 50;

// `archive` must be open for writing; options.account_dir is set to its
// directory. `progress` is called with done and total (see DownloadProgress),
// first with (0, total) before any download. Throws ArchiveError when the
// archive cannot be read or the results cannot be recorded (the files
// written stay and are found again by their content on the next run).
PictureSyncReport sync_pictures(Archive& archive, PictureDownloadOptions options, StatusLog& log,
                                const DownloadProgress& progress = {}, const CancelToken& cancel = {});

// Downloads `jobs`, recording each result in the archive as it lands (a run
// killed midway keeps what landed), fills in `sync`'s outcome and counts and
// says which hosts were given up. Throws ArchiveError when a result cannot
// be recorded.
DownloadReport download_and_record(Archive& archive, const std::vector<PictureJob>& jobs,
                                   const PictureDownloadOptions& options, StatusLog& log,
                                   const DownloadProgress& progress, const CancelToken& cancel,
                                   PictureSyncReport& sync);

// "图片服务器 {host} 无法连接，本次跳过它的其余图片，下次获取后会再试", one ERROR line each.
void log_hosts_given_up(const std::vector<std::string>& hosts, StatusLog& log);

// "已保存 {saved}/{total} 张图片".
std::string saved_pictures_line(std::size_t saved, std::size_t total);

}  // namespace tessaly
