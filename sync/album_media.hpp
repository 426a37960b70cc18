// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The albums' files: every photo (its best size) and every video with an
// address that is not on disk yet, streamed to
// albums/<album folder>/<YYYYMMDD_HHMMSS>_<id>.<ext> (service/media_stream.hpp),
// dated by the shooting time, else the upload time, and recorded in the
// archive as each lands. options.connections run at once; a full disk or
// the token stops the rest. The log gets "已保存 N/M 个相册文件" and each
// failure (the first kListedPictureFailures of them).
#include "sync/picture_sync.hpp"

namespace tessaly {

PictureSyncReport download_album_media(Archive& archive, const PictureDownloadOptions& options,
                                       StatusLog& log, const DownloadProgress& progress,
                                       const CancelToken& cancel);

// "已保存 {saved}/{total} 个相册文件".
std::string saved_album_files_line(std::size_t saved, std::size_t total);

}  // namespace tessaly
