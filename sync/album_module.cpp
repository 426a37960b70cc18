// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/album_module.hpp"

#include "store/album_state.hpp"
#include "sync/album_media.hpp"
#include "sync/album_reader.hpp"

namespace tessaly {

// Connects the album store, reader and downloader to the content module interface. prepare() comes
// first, since the other steps work on the album tables; mode() then picks how read() goes about
// its work.
void AlbumModule::prepare(Archive& archive) {
  prepare_album_tables(archive.database());
}

HarvestMode AlbumModule::mode(Archive& archive, bool full_requested) {
  const std::vector<StoredAlbum> albums = stored_albums(archive.database());
  if (albums.empty()) return HarvestMode::first;
  if (full_requested) return HarvestMode::full;
  // An explicit full request has already won over resuming. An album stored up to next_start 100
  // but not read whole gives resume; one still at 0 does not.
  for (const StoredAlbum& album : albums)
    if (!album.read_whole && album.next_start > 0) return HarvestMode::resume;
  return HarvestMode::update;
}

ModuleReport AlbumModule::read(Archive& archive, HarvestMode mode, const ModuleContext& context) {
  return read_albums(archive.database(), mode, context);
}

PictureSyncReport AlbumModule::download_media(Archive& archive, const PictureDownloadOptions& options,
                                              StatusLog& log, const DownloadProgress& progress,
                                              const CancelToken& cancel) {
  return download_album_media(archive, options, log, progress, cancel);
}

}  // namespace tessaly
