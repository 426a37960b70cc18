// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-account archive: one SQLite database, archive.sqlite, in the
// account's output directory, holding every feed item ever harvested, the
// people met and every harvest run.
//
// Writers (a harvest) take an exclusive lock beside the file and are refused
// with ArchiveError(busy) while another writer has it; readers (an offline
// window, the terminal's exports) may run beside one writer. Every page is
// written in one transaction (WAL journal), so a crash loses at most the page
// in flight. Files that are not archives, damaged, newer or read-only raise
// ArchiveError and are left exactly as they are.
//
// An Archive object belongs to one thread at a time.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/settings.hpp"
#include "core/datetime.hpp"
#include "store/archive_error.hpp"
#include "store/archive_types.hpp"

namespace tessaly {

namespace sql {
class Db;
}

enum class ArchiveAccess {
  read,   // the file must exist; nothing is written (except a schema upgrade)
  write,  // created when missing; holds the writer lock while open
};

class Archive {
 public:
  static constexpr const char* file_name = "archive.sqlite";
  static std::filesystem::path file_in(const std::filesystem::path& account_dir);

  // Throws ArchiveError. `clock` stamps the harvest runs.
  Archive(const std::filesystem::path& file, ArchiveAccess access, Clock clock = &local_now);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  const std::filesystem::path& file() const;

  // The account the archive belongs to.
  void set_owner(const std::string& uin, const std::string& name);

  // --- harvest runs --------------------------------------------------------
  // A first or full run starts a new cycle; a resume run joins the open one
  // (ArchiveError when there is none).
  std::int64_t begin_harvest(HarvestMode mode);
  void set_feed_count(std::int64_t harvest, std::int64_t count);
  // One transaction: the page's people and items (identity rule in
  // store/identity.hpp), its share of the cycle's feed segments and the run's
  // page and new-item counts. Returns how many items were new.
  PageResult store_page(std::int64_t harvest, const StoredPage& page);
  void end_harvest(std::int64_t harvest, RunOutcome outcome, std::int64_t pages_lost);
  // Call once a first, full or resume run has read the whole feed: items not
  // seen since the cycle began are marked gone, found ones are unmarked, and
  // the cycle's segments are dropped. Returns how many items became gone.
  std::int64_t complete_cycle(std::int64_t harvest);

  // The cycle of a first or full harvest that has not read the whole feed.
  std::optional<std::int64_t> open_cycle();
  // The stored stretches of that cycle, top of the feed first.
  std::vector<FeedSegment> segments(std::int64_t cycle);

  // --- full-text index ------------------------------------------------------
  // Indexes up to `limit` queued items in one transaction; returns how many
  // are still queued. Run it on a worker after a harvest until it returns 0;
  // a search must also look at the queued items (search_queue) until then.
  std::int64_t index_for_search(std::int64_t limit = 5000);

  // --- reads ---------------------------------------------------------------
  ArchiveFeed load_feed(const Endpoints& endpoints);
  std::vector<ArchivedItem> load_items(const Endpoints& endpoints);
  std::vector<HarvestRun> harvests();
  std::optional<HarvestRun> last_harvest();
  std::int64_t item_count();
  // Gives back the page cache the reads filled, for a connection kept open
  // between reads (the cache is allowed to grow large for a harvest).
  void release_memory();
  ArchiveSummary summary();

  // The connection, for the layers that add their own queries on this schema
  // (pictures, search).
  sql::Db& database();

  // The implementation's state (store/archive_impl.hpp).
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Every "<base>/<dir>/archive.sqlite", sorted by directory name. Each is
// opened for reading; one that cannot be read is listed with its message.
std::vector<ArchiveListing> find_archives(const std::filesystem::path& base_dir);

}  // namespace tessaly
