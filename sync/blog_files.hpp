// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The blogs on disk: the pictures their bodies name, saved into
// blogs/<id>/<content hash>.<type> and recorded, and each blog's own page,
// blogs/<day>_<title>.html (export/blog_file.hpp), written atomically.
#include <filesystem>

#include "core/cancel_token.hpp"
#include "core/status_log.hpp"
#include "service/picture_download.hpp"
#include "store/archive.hpp"
#include "sync/picture_sync.hpp"

namespace tessaly {

// Saves the pictures not saved yet. Throws ArchiveError when a result
// cannot be recorded.
PictureSyncReport save_blog_pictures(Archive& archive, const PictureDownloadOptions& options, StatusLog& log,
                                     const DownloadProgress& progress, const CancelToken& cancel);

// Writes the page of every blog whose body was read; returns how many.
int write_blog_files(Archive& archive, const std::filesystem::path& account_dir, StatusLog& log);

}  // namespace tessaly
