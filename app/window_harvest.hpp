// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's side of a backup run (sync/backup_run.hpp), on the run's
// worker thread: every report is handed to the GUI thread through `post`,
// tagged with the run's generation so that the controller drops those of a
// run it has stopped. Once the reads are done the lists are cleaned up here,
// on the worker, and the GUI thread only takes them.
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/settings.hpp"
#include "core/status_log.hpp"
#include "sync/sync_observer.hpp"

namespace tessaly {

struct PreparedContent;

// What the run reports to, all called on the GUI thread.
struct WindowRunTarget {
  std::function<void(const QString&)> progress_text;
  std::function<void(long long)> message_count;
  std::function<void(HarvestBatch&)> batch;
  std::function<void(double)> progress;
  std::function<void(const QString&)> retry;
  // The reads ended; null without an archive (the lists are the batches).
  std::function<void(const std::shared_ptr<PreparedContent>&)> harvested;
  // The reads and the first site are done; the downloads follow.
  std::function<void()> harvest_ended;
  std::function<void(std::size_t, std::size_t)> download_progress;
  std::function<void(SyncObserver::LocalPictures&)> local_pictures;
};

class WindowSync : public SyncObserver {
 public:
  WindowSync(WindowRunTarget target, std::function<void(std::function<void()>)> post, UserPtr owner,
             std::filesystem::path account_dir, Endpoints endpoints, StatusLog& log);

  void on_progress_text(const std::string& text) override;
  void on_message_count(long long count) override;
  void on_batch(HarvestBatch batch) override;
  void on_progress(double fraction, const std::string& line) override;
  void on_retry(const RetryNotice& notice) override;
  bool on_harvested(std::shared_ptr<ArchiveFeed> feed) override;
  void on_downloads_begin() override;
  void on_download_progress(std::size_t done, std::size_t total) override;
  bool wants_local_pictures() const override { return true; }
  void on_local_pictures(LocalPictures local) override;

  // Posts harvest_ended unless the downloads did already.
  void finish();

 private:
  std::shared_ptr<const WindowRunTarget> target_;
  std::function<void(std::function<void()>)> post_;
  UserPtr owner_;
  std::filesystem::path account_dir_;
  Endpoints endpoints_;
  StatusLog& log_;
  bool harvest_ended_ = false;
};

}  // namespace tessaly
