// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The albums (相册) as a content module: the album list, every album's
// photos with their original addresses (service/album_fetch.hpp, parsed by
// parsing/album_answer.hpp) into the module's own tables
// (store/album_state.hpp), and every photo and video file into
// albums/<album folder>/ (album_media.hpp).
//
// A first read takes everything; an update reads the list and only the
// albums whose photo count or last-upload time changed (an unchanged
// account costs the album-list requests only), storing their new photos;
// an unfinished read goes on where its last page was stored. A private
// album is recorded as not readable and the read goes on. The service's
// throttling, once the request pace has reached its ceiling, stops the
// read with RunOutcome::throttled; an expired login with login_expired.
#include "sync/content_module.hpp"

namespace tessaly {

class AlbumModule : public ContentModule {
 public:
  std::string_view key() const override { return "albums"; }
  std::string_view title() const override { return "相册"; }
  void prepare(Archive& archive) override;
  HarvestMode mode(Archive& archive, bool full_requested) override;
  ModuleReport read(Archive& archive, HarvestMode mode, const ModuleContext& context) override;
  PictureSyncReport download_media(Archive& archive, const PictureDownloadOptions& options, StatusLog& log,
                                   const DownloadProgress& progress, const CancelToken& cancel) override;
};

}  // namespace tessaly
