// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the archive takes in and hands out, apart from the Archive class.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/datetime.hpp"
#include "model/feed_item.hpp"
#include "model/records.hpp"

namespace tessaly {

// first: the archive's first harvest; update: newest pages until one brings
// nothing new; full: the whole feed with the count search; resume: the parts
// of the feed an unfinished full (or first) harvest did not store.
enum class HarvestMode { first, update, full, resume };

enum class RunOutcome {
  running,        // not ended (also what a crashed run leaves behind)
  complete,       // every page read
  pages_lost,     // ended, but some pages failed after their retries
  cancelled,      // stopped by the user
  throttled,      // stopped because the service stayed busy
  login_expired,  // stopped because the login ran out
  failed,         // stopped by another failure
};

std::string_view mode_name(HarvestMode mode);
HarvestMode mode_from_name(std::string_view name);
std::string_view outcome_name(RunOutcome outcome);
RunOutcome outcome_from_name(std::string_view name);

struct HarvestRun {
  std::int64_t id = 0;
  HarvestMode mode = HarvestMode::first;
  // The full (or first) harvest whose reading of the whole feed this run
  // belongs to; none for updates.
  std::optional<std::int64_t> cycle;
  bool completes_cycle = false;
  DateTime started{};
  std::optional<DateTime> ended;
  RunOutcome outcome = RunOutcome::running;
  std::optional<std::int64_t> feed_count;  // the count search's result
  std::int64_t pages_read = 0;
  std::int64_t pages_lost = 0;
  std::int64_t new_items = 0;
};

// One feeds page as the harvest read it.
struct StoredPage {
  std::int64_t offset = 0;      // the feed offset the page was requested from
  std::vector<FeedItem> items;  // in page order
  std::vector<UserPtr> people;  // every author met on the page, in order
  bool reaches_end = false;     // nothing follows this page in the feed
};

struct PageResult {
  int new_items = 0;
  // The archive row of each item of the page, in page order.
  std::vector<std::int64_t> item_ids;
};

// A stretch of the feed that the harvests of an unfinished cycle stored
// without a gap, anchored by its first and last item. Offsets are those of
// the harvest that last extended the stretch; newer posts push them down,
// so a resuming harvest re-finds the place by the anchor items.
struct FeedSegment {
  std::int64_t id = 0;
  std::int64_t harvest_id = 0;  // the run that last extended it
  std::int64_t first_item = 0;
  std::int64_t last_item = 0;
  std::int64_t first_offset = 0;
  std::int64_t last_offset = 0;
  bool reaches_end = false;
};

// One archived item with its bookkeeping, as the picture and site writers
// need it.
struct ArchivedItem {
  std::int64_t id = 0;
  FeedItem item;
  std::int64_t first_seen = 0;  // harvest ids
  std::int64_t last_seen = 0;
  std::optional<std::int64_t> gone_since;  // the full harvest that no longer found it
};

// Everything the lists are built from, before the cleanup step.
struct ArchiveFeed {
  // Every archived item, newest first (ties in the order first stored).
  std::vector<MessagePtr> messages;
  // Every person met, first met first, each with the newest name read.
  std::vector<UserPtr> friends;
  // The messages a complete full harvest no longer found in the feed.
  std::unordered_set<const Message*> gone;
};

struct ArchiveSummary {
  std::filesystem::path file;
  std::string uin;  // the account's, as set by set_owner; may be empty
  std::string name;
  std::int64_t items = 0;
  std::optional<HarvestRun> last_harvest;
};

// An archive found in an output base directory: its summary, or the message
// why it cannot be read.
struct ArchiveListing {
  std::filesystem::path file;
  std::string account_dir_name;
  std::optional<ArchiveSummary> summary;
  std::string error;
};

}  // namespace tessaly
