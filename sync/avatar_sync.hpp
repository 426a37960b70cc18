// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The avatar step that follows the pictures (picture_sync.hpp): the avatar
// of every person met not yet on disk is downloaded into avatars/
// (service/avatar_download.hpp) and recorded (avatar_state.hpp). The log
// gets "已保存 N 个头像", each failure once in a short line; a failure never
// fails the run, it is tried again on the next one.
#include <cstddef>
#include <string>

#include "core/cancel_token.hpp"
#include "core/status_log.hpp"
#include "service/picture_download.hpp"
#include "store/archive.hpp"

namespace tessaly {

struct AvatarSyncReport {
  std::size_t total = 0;  // avatars that were to be fetched
  std::size_t saved = 0;
  std::size_t failed = 0;
};

// `options.account_dir` must be the archive's directory. Problems (also an
// archive that cannot record the results) are logged, never thrown.
AvatarSyncReport sync_avatars(Archive& archive, const PictureDownloadOptions& options, StatusLog& log,
                              const CancelToken& cancel = {});

// "已保存 {saved} 个头像".
std::string saved_avatars_line(std::size_t saved);

}  // namespace tessaly
