// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one interface through which a backup run (backup_run.hpp) reports to a
// front end; the window and the terminal each implement it. Its calls come on
// the thread that runs the backup, in this order: the reads' progress and
// records (HarvestObserver), on_harvested, then the downloads' progress, the
// local pictures and each offline site written.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "service/harvest.hpp"
#include "store/archive.hpp"
#include "sync/picture_sync.hpp"

namespace tessaly {

class SyncObserver : public HarvestObserver {
 public:
  using LocalPictures = std::unordered_map<std::string, std::filesystem::path>;

  // The reads have ended (not after a cancel or a failure outside the
  // pages). `feed` is everything the archive holds when it took them, each
  // message it knows as gone marked so; null when the run was in memory or
  // the archive failed midway, and the lists are the batches handed over.
  // Returns false to end the run here (no downloads, no site).
  virtual bool on_harvested(std::shared_ptr<ArchiveFeed> /*feed*/) { return true; }

  // The downloads begin (after the site when it comes first).
  virtual void on_downloads_begin() {}
  // Their progress: done and total, first (0, total).
  virtual void on_download_progress(std::size_t /*done*/, std::size_t /*total*/) {}
  // The saved copies the lists can show, before and after the downloads,
  // for an observer that wants them.
  virtual bool wants_local_pictures() const { return false; }
  virtual void on_local_pictures(LocalPictures /*local*/) {}
  // The downloads have ended (no report when the archive refused them).
  virtual void on_downloads_ended(const std::optional<PictureSyncReport>& /*report*/) {}

  // The offline site was written (its index.html) or could not be (nullopt).
  virtual void on_site_written(const std::optional<std::filesystem::path>& /*index*/) {}
};

}  // namespace tessaly
