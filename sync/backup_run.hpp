// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One backup run, the same for the window and the terminal:
//
//  1. the account's archive is opened for writing; when it cannot be used
//     the run goes on in memory ("存档无法使用：…。本次获取只在内存中进行，
//     存档未更新") and leaves the file alone;
//  2. each registered content module (module_registry.hpp) reads in the
//     mode its state in the archive calls for (first, update, full, resume);
//     the feed first, whose outcome is the run's;
//  3. the lists go to the front end (SyncObserver::on_harvested), from the
//     archive when it took the reads;
//  4. the downloads: each module's media, then the avatars of the people met;
//  5. the offline site from the archive.
//
// Downloads and the site follow only a run the archive took. The window
// shows its lists while the downloads run and may stop them on their own,
// so it asks for the site before the downloads as well; after them the site
// is written again when they saved something.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel_token.hpp"
#include "core/status_log.hpp"
#include "model/records.hpp"
#include "service/login_session.hpp"
#include "service/picture_download.hpp"
#include "service/service_options.hpp"
#include "sync/archive_harvest.hpp"
#include "sync/content_module.hpp"
#include "sync/picture_sync.hpp"
#include "sync/sync_observer.hpp"

namespace tessaly {

struct BackupOptions {
  ServiceOptions service;
  std::filesystem::path account_dir;
  UserPtr owner;                       // recorded as the archive's owner
  bool full = false;                   // a full read instead of an update or a resume
  std::vector<std::string> modules;    // the keys of the modules to read; empty: every one
  bool site = true;                    // write the offline site
  bool site_before_downloads = false;  // also before the downloads (the window)
  PictureDownloadOptions downloads;    // account_dir is set by the run
  // Writes the offline site; empty: export/offline_site directly. The window
  // passes its one owner of site writes.
  std::function<std::optional<std::filesystem::path>(Archive&, const Endpoints&, StatusLog&)> site_writer;
};

struct BackupReport {
  // The archive took the reads: the lists came from it, the downloads and
  // the site followed.
  bool archived = false;
  // Why the archive was not (fully) updated; empty when it was.
  std::string archive_problem;
  // How the feed's read into the archive ended (running: it was in memory).
  RunOutcome feed_outcome = RunOutcome::running;
  HarvestOutcome harvest = HarvestOutcome::failed;  // the feed's, as run_harvest reports it
  HarvestSummary summary;                           // the feed's
  // The other modules' reads, in order (skipped ones are absent).
  std::vector<ModuleReport> modules;
  bool stopped = false;  // the front end ended the run after the reads
  std::optional<PictureSyncReport> downloads;
};

// Runs the whole backup on the calling thread. `cancel` stops everything;
// `downloads_cancel` stops only the downloads (the window's cancel button),
// after which the site is still written. The status lines go to `log`.
BackupReport run_backup(const BackupOptions& options, const LoginSession& session, StatusLog& log,
                        SyncObserver& observer, const CancelToken& cancel,
                        const CancelToken& downloads_cancel);

}  // namespace tessaly
