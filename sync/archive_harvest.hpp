// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Harvests that keep what they read in the archive, page by page.
//
//  - first and full: the harvest with the count search (run_harvest), each
//    page stored as it is handed over; reading the whole feed completes the
//    cycle (items it no longer found are marked gone).
//  - update: pages newest first without the count search, until the first
//    page that brings nothing new; an unchanged feed costs one request.
//  - resume: an unfinished first or full harvest taken up again. It reads
//    from the top of the feed until its pages join the stored stretch there,
//    then jumps to where that stretch ends. The place is found again by the
//    stretch's last item, not by its offset (new posts push offsets down):
//    the jump lands half a page above the expected place, so one page
//    overlaps what is stored. The cycle is completed once one stretch runs
//    from the top to the end of the feed.
//
// Update and resume stop at a page that still fails after the retries, with
// everything before it stored: the next run goes on from there.
#include <string>

#include "core/cancel_token.hpp"
#include "service/harvest.hpp"
#include "service/login_session.hpp"
#include "service/service_options.hpp"
#include "store/archive.hpp"

namespace tessaly {

// The one line for a harvest that the service's throttling stopped.
inline constexpr const char* busy_progress_saved_text = "服务繁忙，进度已保存，请稍后继续";

// The mode of the next harvest: full when asked for (first on an archive
// that has never been harvested), resume while a cycle is open, update once
// the archive holds a harvest, first otherwise.
HarvestMode next_mode(Archive& archive, bool full_requested);

// What the front end passes to a harvest besides the archive. The observer
// gets the batches as from run_harvest; update and resume report their
// progress with a negative fraction (the length is unknown) and the line
// "已获取 {n} 条新消息".
struct HarvestContext {
  const ServiceOptions& options;
  const LoginSession& session;
  StatusLog& log;
  HarvestObserver& observer;
  const CancelToken& cancel;
};

struct ArchiveHarvestReport {
  HarvestMode mode = HarvestMode::first;
  RunOutcome outcome = RunOutcome::running;
  HarvestOutcome harvest = HarvestOutcome::finished;  // as run_harvest reports it
  HarvestSummary summary;                             // the count-search harvest's, or the pages' tally
  long long new_items = 0;
  long long gone_items = 0;  // marked gone because the cycle completed
  bool cycle_completed = false;
  // Set when the archive refused a write midway: the harvest went on and the
  // front end was served, but the archive lacks the pages from then on.
  std::string store_error;
};

// Runs one harvest in `mode` against `archive` (opened for writing) and
// records it there. Throws ArchiveError only when the run cannot even be
// begun; later store failures land in store_error.
ArchiveHarvestReport run_archived_harvest(Archive& archive, HarvestMode mode, const HarvestContext& context);

// Everything the archive holds, each message it knows as gone marked so.
ArchiveFeed load_marked_feed(Archive& archive, const Endpoints& endpoints);

// The status line naming what a harvest in `mode` is about to do.
std::string mode_line(HarvestMode mode);

// "已获取 {n} 条新消息": the progress line of an update or a resume.
std::string new_items_line(long long new_items);

}  // namespace tessaly
