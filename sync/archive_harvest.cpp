// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/archive_harvest.hpp"

#include <algorithm>
#include <exception>

#include "sync/archiving_observer.hpp"
#include "sync/feed_page_reader.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly {

HarvestMode next_mode(Archive& archive, bool full_requested) {
  const bool harvested = archive.last_harvest().has_value();
  // Looked at before the open cycle, so a full request starts over even where a resume would be
  // possible.
  if (full_requested) return harvested ? HarvestMode::full : HarvestMode::first;
  if (archive.open_cycle()) return HarvestMode::resume;
  return harvested ? HarvestMode::update : HarvestMode::first;
}

ArchiveFeed load_marked_feed(Archive& archive, const Endpoints& endpoints) {
  ArchiveFeed feed = archive.load_feed(endpoints);
  // The gone set is keyed by message address; its content is copied into the flag of the message
  // itself, which is also cleared for the messages not in the set.
  for (const MessagePtr& message : feed.messages) message->gone = feed.gone.count(message.get()) > 0;
  return feed;
}

std::string mode_line(HarvestMode mode) {
  switch (mode) {
    case HarvestMode::first:
      return "首次获取：读取整个空间并存入存档";
    case HarvestMode::update:
      return "更新存档：只读取新的内容";
    case HarvestMode::full:
      return "完整重新获取：读取整个空间并合并进存档";
    case HarvestMode::resume:
      return "继续上次未完成的获取";
  }
  return {};
}

std::string new_items_line(long long new_items) {
  return "已获取 " + std::to_string(new_items) + " 条新消息";
}

namespace {

// The stretch a resume extends: the one its own pages started at the top.
std::optional<FeedSegment> own_stretch(Archive& archive, std::int64_t cycle, std::int64_t harvest) {
  std::optional<FeedSegment> own;
  for (const FeedSegment& s : archive.segments(cycle)) {
    // Stretches of other harvests are passed over. If this harvest has one at offset 0 and one at
    // 300, the one at 0 is returned.
    if (s.harvest_id == harvest && (!own || s.first_offset < own->first_offset)) own = s;
  }
  return own;
}

// The oldest of the updates that ended early just before this run, or this
// run: items first stored before it are known to join the older archive
// without a gap. An update that was stopped midway stored the top of the
// feed but not what lay below; the next one must read on past those items.
std::int64_t update_floor(Archive& archive, std::int64_t harvest) {
  std::int64_t floor = harvest;
  const std::vector<HarvestRun> runs = archive.harvests();
  // Walks back from the latest run. With run 5 complete, updates 6 and 7 stopped and 8 the current
  // one, the floor goes 8, 7, 6 and the walk ends at 5, so items first seen in 6 or 7 do not count
  // as older.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    if (run->id == harvest) continue;
    if (run->mode != HarvestMode::update || run->outcome == RunOutcome::complete) break;
    floor = run->id;
  }
  return floor;
}

// Whether one of `items` was first stored before the harvest `floor`.
bool holds_item_before(Archive& archive, const std::vector<std::int64_t>& items, std::int64_t floor) {
  sql::Statement query(archive.database(), "SELECT first_seen FROM item WHERE id = ?");
  for (const std::int64_t id : items) {
    query.bind(1, id);
    // An id without a row does not count as older, nor does an item first seen in the floor run
    // itself.
    const bool older = query.step() && query.integer(0) < floor;
    // The one statement serves all ids, so it is reset before the next bind and also before
    // returning.
    query.reset();
    if (older) return true;
  }
  return false;
}

// The page-by-page harvests (update, resume): each page read, stored and
// handed over in turn.
class PageLoop {
 public:
  // The context and the report are kept by reference and must outlive the loop. The report is
  // filled in as pages arrive, so it holds the tally even when an exception ends the run.
  PageLoop(Archive& archive, std::int64_t harvest, const HarvestContext& context,
           ArchiveHarvestReport& report)
      : archive_(archive),
        harvest_(harvest),
        context_(context),
        report_(report),
        storing_(archive, harvest, context.observer) {}

  void update() {
    context_.observer.on_progress_text("获取空间新消息中...");
    const std::int64_t floor = update_floor(archive_, harvest_);
    for (long long offset = 0;; offset += feed_page_size) {
      const auto page = step(offset);
      if (!page) return;
      // After a store error, store() returns an empty result without ids, so the test below could
      // not end the loop and the update would read on to the end of the feed.
      if (page->reaches_end || !storing_.store_error().empty()) break;
      // Both halves are needed. A page without new items may consist of what a stopped update
      // stored, with a gap below it; its items are not older than the floor, so the loop reads on.
      // An item from before the floor shows that the page has met the older archive.
      if (page->new_items == 0 && holds_item_before(archive_, page->item_ids, floor)) break;
    }
    succeed("更新完成，新增 " + std::to_string(storing_.new_items()) + " 条消息");
  }

  void resume(std::int64_t cycle) {
    context_.observer.on_progress_text("继续获取空间消息列表中...");
    long long offset = 0;
    while (true) {
      const auto page = step(offset);
      if (!page) return;
      // Asked again after every page, because storing the page can extend the stretch or join it
      // to one stored before.
      const auto own = own_stretch(archive_, cycle, harvest_);
      // Tested before the page's own reaches_end, since the last page of the feed may be the very
      // one that completes the stretch.
      const bool whole = own && own->first_offset == 0 && own->reaches_end;
      if (whole) break;
      // The feed's end was reached but the stretch from the top is not whole, so a gap remains:
      // the run ends as pages_lost and the cycle is not completed.
      if (page->reaches_end) {
        fail(false, "仍有部分内容未能获取，下次获取时继续");
        return;
      }
      const long long page_end = offset + page->items - 1;
      // A page of 20 items at offset 40 ends at 59, so the next offset is 60. If the stretch
      // already reaches 399, the offset becomes 399 less half a page, and max() keeps it from
      // falling back below 60.
      offset = page_end + 1;
      // Joined a stretch stored before: go on half a page above its end, so
      // that the next page finds its last item again.
      if (own && own->first_offset == 0 && own->last_offset > page_end)
        offset = std::max(offset, own->last_offset - feed_page_size / 2);
    }
    // This asks for completion; run_archived_harvest carries it out, and clears the flag if the
    // archive refused a write.
    report_.cycle_completed = true;
    succeed("获取成功！");
  }

  const ArchivingObserver& storing() const { return storing_; }

  // The service asked for a new login: what was read is stored, the next
  // run goes on from there.
  void expired() {
    // Called from run_paged's handler, because the exception has left the loop before succeed() or
    // fail() could tell the observer that the run is over.
    report_.outcome = RunOutcome::login_expired;
    report_.summary.end = HarvestEnd::login_expired;
    context_.log.log("登录已失效，进度已保存，重新登录后继续", "ERROR");
    context_.observer.on_finished(report_.summary);
  }

 private:
  struct Step {
    long long items = 0;
    int new_items = 0;
    std::vector<std::int64_t> item_ids;
    bool reaches_end = false;
  };

  // An empty result means that fail() has already set the outcome and called on_finished. The
  // caller must then return at once, or the observer would be told twice.
  std::optional<Step> step(long long offset) {
    FeedPageRead read =
        read_feed_page(context_.options, context_.session, offset, context_.cancel,
                       [this](const RetryNotice& notice) { context_.observer.on_retry(notice); });
    // Added before the result is checked, so the requests of a lost page count too.
    report_.summary.requests += read.requests;
    if (!read.ok) {
      ++report_.summary.pages_lost;
      print_trace(context_.options, "archive_harvest", read.error);
      fail(read.throttled, "获取中断，进度已保存：" + read.error);
      return std::nullopt;
    }
    if (read.items_lost > 0) {
      report_.summary.items_lost += read.items_lost;
      print_trace(context_.options, "archive_harvest", read.lost_line);
      context_.log.log(read.lost_line, "ERROR");
    }
    Step done;
    // The larger number is used because resume() moves its offset by it: with 20 records of which
    // 18 became messages, the next page must start 20 further on, not 18.
    done.items = std::max(read.records, static_cast<long long>(read.batch.messages.size()));
    done.reaches_end = read.reaches_end;
    // Must come before the batch is moved to the observer below. store() writes to the archive
    // without forwarding, unlike on_batch(), so the front end gets the batch once.
    PageResult stored = storing_.store(read.batch, read.reaches_end);
    done.new_items = stored.new_items;
    done.item_ids = std::move(stored.item_ids);
    report_.summary.messages += static_cast<long long>(read.batch.messages.size());
    report_.summary.friends += static_cast<long long>(read.batch.friends.size());
    ++(done.items ? report_.summary.pages_read : report_.summary.pages_empty);
    if (!read.batch.messages.empty() || !read.batch.friends.empty())
      context_.observer.on_batch(std::move(read.batch));
    // Checked after the page is stored and handed over, so a cancelled run keeps the page it has
    // just read.
    feed_fetch::throw_if_cancelled(context_.cancel);
    const std::string line = new_items_line(storing_.new_items());
    context_.observer.on_progress(-1.0, line);
    context_.log.log(line, "INFO");
    // A page that reaches the end is exempt, as nothing is left to read. With a limit of 1000, a
    // run at 990 that reads 20 more stops at 1010, with that page stored.
    if (report_.summary.messages >= context_.options.max_items && !done.reaches_end) return stop_at_limit();
    return done;
  }

  // A feed without end: the run stops with its progress stored.
  std::optional<Step> stop_at_limit() {
    report_.summary.stopped_at_limit = true;
    context_.log.log("本次已获取 " + std::to_string(report_.summary.messages) + " 条，达到单次获取的上限（" +
                         std::to_string(context_.options.max_items) +
                         " 条），已停止；进度已保存，下次获取时继续",
                     "WARNING");
    // The outcome becomes pages_lost rather than complete, which makes update_floor treat a
    // stopped update as unfinished.
    fail(false, "获取未完成：已达到单次获取的上限");
    return std::nullopt;
  }

  void succeed(const std::string& line) {
    // Lost items do not change the outcome: the run still counts as complete, and just the
    // summary's end and the log line tell of them.
    report_.outcome = RunOutcome::complete;
    if (report_.summary.items_lost > 0) {
      report_.summary.end = HarvestEnd::items_lost;
      const std::string done = line == "获取成功！" ? std::string("获取完成") : line;
      context_.log.log(done + "，但有 " + std::to_string(report_.summary.items_lost) + " 条内容未能读取",
                       "ERROR");
    } else {
      context_.log.log(line, "SUCCESS");
    }
    context_.observer.on_finished(report_.summary);
  }

  void fail(bool throttled, const std::string& line) {
    report_.outcome = throttled ? RunOutcome::throttled : RunOutcome::pages_lost;
    report_.summary.end = throttled ? HarvestEnd::throttled : HarvestEnd::pages_lost;
    // The loop ends at its first lost page, so this is 1.
    if (throttled) report_.summary.pages_throttled = report_.summary.pages_lost;
    context_.log.log(throttled ? std::string(busy_progress_saved_text) : line, "ERROR");
    context_.observer.on_finished(report_.summary);
  }

  Archive& archive_;
  std::int64_t harvest_;
  const HarvestContext& context_;
  ArchiveHarvestReport& report_;
  ArchivingObserver storing_;
};

void run_counted(Archive& archive, std::int64_t harvest, const HarvestContext& context,
                 ArchiveHarvestReport& report) {
  ArchivingObserver storing(archive, harvest, context.observer);
  // The storing observer stands between the harvest and the front end: it writes each batch to the
  // archive and then passes it on.
  report.harvest = run_harvest(context.options, context.session, context.log, storing, context.cancel);
  report.summary = storing.summary();
  report.new_items = storing.new_items();
  report.store_error = storing.store_error();
  // The tests go from the most specific ending to the most general, so a throttled run that also
  // lost pages is reported as throttled.
  if (report.harvest == HarvestOutcome::cancelled) {
    report.outcome = RunOutcome::cancelled;
  } else if (report.harvest == HarvestOutcome::failed) {
    report.outcome = RunOutcome::failed;
  } else if (report.summary.end == HarvestEnd::login_expired) {
    report.outcome = RunOutcome::login_expired;
  } else if (report.summary.end == HarvestEnd::throttled) {
    report.outcome = RunOutcome::throttled;
    context.log.log(busy_progress_saved_text, "ERROR");
  } else if (report.summary.pages_lost > 0 || !report.summary.count_complete ||
             report.summary.stopped_at_limit) {
    report.outcome = RunOutcome::pages_lost;
  } else {
    // Reached when no page was lost, the count was complete and no limit was hit. Completing a
    // cycle marks items not found as gone, so a partial read must not get here.
    report.outcome = RunOutcome::complete;
    report.cycle_completed = true;
  }
}

void run_paged(Archive& archive, std::int64_t harvest, HarvestMode mode, const HarvestContext& context,
               ArchiveHarvestReport& report) {
  PageLoop loop(archive, harvest, context, report);
  try {
    if (mode == HarvestMode::update) {
      loop.update();
    } else {
      // Needs an open cycle. next_mode() chooses resume when there is one; a caller that picks the
      // mode itself must make sure of it.
      loop.resume(*archive.open_cycle());
    }
  } catch (const feed_fetch::Cancelled&) {
    report.harvest = HarvestOutcome::cancelled;
    report.outcome = RunOutcome::cancelled;
  } catch (const feed_fetch::LoginExpired&) {
    loop.expired();
  } catch (const ArchiveError&) {
    // Passed on ahead of the general handler, so that run_archived_harvest records it as a store
    // error and not as a failed fetch.
    throw;
  } catch (const std::exception& e) {
    // An error that arrives once cancelling was asked for is reported as the cancellation, not as
    // a failure.
    if (context.cancel.cancelled()) {
      report.harvest = HarvestOutcome::cancelled;
      report.outcome = RunOutcome::cancelled;
    } else {
      context.log.log(std::string("获取消息时发生错误: ") + e.what(), "ERROR");
      report.harvest = HarvestOutcome::failed;
      report.outcome = RunOutcome::failed;
    }
  }
  report.new_items = loop.storing().new_items();
  // The text already in the report is kept; the observer's is taken if there is none.
  if (report.store_error.empty()) report.store_error = loop.storing().store_error();
}

}  // namespace

ArchiveHarvestReport run_archived_harvest(Archive& archive, HarvestMode mode, const HarvestContext& context) {
  ArchiveHarvestReport report;
  report.mode = mode;
  const std::int64_t harvest = archive.begin_harvest(mode);
  if (mode == HarvestMode::first || mode == HarvestMode::full) {
    run_counted(archive, harvest, context, report);
  } else {
    try {
      run_paged(archive, harvest, mode, context, report);
    } catch (const ArchiveError& e) {
      report.store_error = e.what();
      report.outcome = RunOutcome::failed;
    }
  }
  // Returns before complete_cycle and end_harvest, so no item is marked gone on the strength of
  // pages that never reached the archive.
  if (!report.store_error.empty()) {
    report.cycle_completed = false;
    return report;  // the archive stays as its last good write left it
  }
  try {
    if (report.cycle_completed) report.gone_items = archive.complete_cycle(harvest);
    archive.end_harvest(harvest, report.outcome, report.summary.pages_lost);
  } catch (const ArchiveError& e) {
    report.store_error = e.what();
    report.cycle_completed = false;
  }
  return report;
}

}  // namespace tessaly
