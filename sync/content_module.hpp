// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One kind of content the service holds: the activity feed today; the full
// 说说 list, the albums, the message board and the blogs plug in the same way.
//
// A module names its requests (service/), parses its answers (parsing/) and
// owns its tables (store/). The backup run (backup_run.hpp) asks each
// registered module in turn (module_registry.hpp) to read: a first time, an
// update, a full read again or the rest of an unfinished one, as the module's
// own state in the archive says. A module that the service's throttling stops
// keeps what it read, reports RunOutcome::throttled and the run leaves the
// modules after it for the next run. After the reads, each module downloads
// the media it wants into its own folder of the account's directory and
// records them; the lists it fills are named by their keys in the list
// registry (model/list_registry.hpp), which the exports and the site read.
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel_token.hpp"
#include "core/status_log.hpp"
#include "service/harvest.hpp"
#include "service/login_session.hpp"
#include "service/picture_download.hpp"
#include "service/service_options.hpp"
#include "store/archive.hpp"
#include "sync/picture_sync.hpp"

namespace tessaly {

// What a module gets for one read.
struct ModuleContext {
  const ServiceOptions& options;
  const LoginSession& session;
  StatusLog& log;
  HarvestObserver& observer;  // progress, retries and the records read
  const CancelToken& cancel;
  bool full_requested = false;  // "完整重新获取" / --full
};

// How one module's read ended.
struct ModuleReport {
  HarvestMode mode = HarvestMode::first;
  RunOutcome outcome = RunOutcome::running;
  HarvestOutcome harvest = HarvestOutcome::finished;
  HarvestSummary summary;
  // Set when the archive refused a write midway: what came before is kept.
  std::string store_error;
};

class ContentModule {
 public:
  virtual ~ContentModule() = default;

  // A short stable key ("feed") and the name status lines give it ("动态").
  virtual std::string_view key() const = 0;
  virtual std::string_view title() const = 0;

  // Makes its own tables, or brings them up to date, in an archive open for
  // writing; called before every read. Throws ArchiveError.
  virtual void prepare(Archive& /*archive*/) {}

  // The mode of the next read, from the module's own state in the archive.
  virtual HarvestMode mode(Archive& archive, bool full_requested) = 0;

  // Reads in `mode`, storing as it goes. Throws ArchiveError only when the
  // read cannot even begin; later refusals land in store_error.
  virtual ModuleReport read(Archive& archive, HarvestMode mode, const ModuleContext& context) = 0;

  // Reads without an archive (it could not be used): the records only go to
  // the observer. A module without lists in memory does nothing.
  virtual ModuleReport read_in_memory(const ModuleContext& /*context*/) { return {}; }

  // Downloads the media its records name that are not on disk yet, into its
  // own folder, and records them in the archive. Throws ArchiveError when the
  // results cannot be recorded.
  virtual PictureSyncReport download_media(Archive& /*archive*/, const PictureDownloadOptions& /*options*/,
                                           StatusLog& /*log*/, const DownloadProgress& /*progress*/,
                                           const CancelToken& /*cancel*/) {
    return {};
  }

  // The keys of the lists it fills (model/list_registry.hpp).
  virtual std::vector<std::string_view> list_keys() const { return {}; }
};

}  // namespace tessaly
