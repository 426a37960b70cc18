// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Downloads the avatars of the people met into the account's directory, as
// avatars/<uin>.<ext> (picture_files.hpp): the extension from the type the
// bytes show, the file written through a temporary file and renamed, a copy
// under another extension from an earlier address removed. The requests are
// those of the picture download (image_fetch.hpp: limits, retries, no
// cookies) with its connections, writer and cancellation; no capture date is
// written. A uin that cannot be a file name is refused without a request.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/cancel_token.hpp"
#include "service/avatar_job.hpp"
#include "service/picture_download.hpp"

namespace tessaly {

struct AvatarReport {
  DownloadOutcome outcome = DownloadOutcome::finished;
  std::vector<AvatarResult> results;  // one per job, in job order
  std::size_t saved = 0;
  std::size_t failed = 0;
  std::vector<std::string> hosts_given_up;  // see picture_download.hpp
};

// Called on a download thread, one call at a time, for each avatar saved or
// failed (the archive records a saved file, and an avatar that can never be
// saved under its number).
using AvatarLanded = std::function<void(std::size_t job, const AvatarResult& result)>;

// Runs on the calling thread with at most options.connections downloads at
// once, until every avatar is done, the token is cancelled or the disk is
// full.
AvatarReport download_avatars(const std::vector<AvatarJob>& jobs, const PictureDownloadOptions& options,
                              const CancelToken& cancel = {}, const AvatarLanded& landed = {});

}  // namespace tessaly
