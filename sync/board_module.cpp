// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/board_module.hpp"

#include "parsing/board_page.hpp"
#include "service/board_fetch.hpp"
#include "store/archive_error.hpp"
#include "store/board_state.hpp"

namespace tessaly {

namespace {

// One read of the board, page by page.
class BoardRead {
 public:
  BoardRead(sql::Db& db, HarvestMode mode, const ModuleContext& context, ModuleFetcher& fetcher)
      : db_(db), mode_(mode), context_(context), fetcher_(fetcher) {}

  // Only first, full and resume reads keep a place in the archive; an update starts at offset 0
  // and calls neither begin nor finish.
  ModuleReport run() {
    ModuleReport report;
    report.mode = mode_;
    long long start = 0;
    if (mode_ != HarvestMode::update) {
      const auto progress = board_state::progress(db_);
      // The saved place is read before begin() is called with the new start. A resume without a
      // saved place starts at 0, like a first or full read.
      if (mode_ == HarvestMode::resume && progress) start = progress->next_start;
      board_state::begin(db_, start);
    }
    report.outcome = pages_from(start);
    // A read that ended in any other way is not marked finished, which is how mode() can later
    // choose to resume it.
    if (report.outcome == RunOutcome::complete && mode_ != HarvestMode::update) board_state::finish(db_);
    report.summary.messages = fresh_;
    report.summary.pages_read = pages_;
    report.summary.requests = fetcher_.requests();
    return report;
  }

 private:
  RunOutcome pages_from(long long start) {
    for (;;) {
      const ModuleAnswer answer = fetch_board_page(fetcher_, start);
      if (answer.kind != ModuleAnswer::Kind::ok) return ended(answer, start);
      const std::optional<BoardPage> page = board_page(answer.json);
      if (!page) {
        context_.log.log("留言板第 " + page_number(start) + " 页无法读取：服务返回的内容不是留言板", "ERROR");
        return RunOutcome::pages_lost;
      }
      const long long next = start + kBoardPageSize;
      // The offset of the next page is handed over in the same call as the messages, so the saved
      // place belongs to what was stored. The result counts what this page brought that was new or
      // changed, and it decides below whether an update goes on.
      const long long fresh = board_state::store_page(db_, page->messages, next);
      fresh_ += fresh;
      ++pages_;
      if (fresh > 0)
        context_.observer.on_progress_text("留言板：已获取 " + std::to_string(fresh_) + " 条新留言");
      // An empty page ends the board only when nothing on it was unreadable; otherwise the read
      // goes on to the next offset.
      const bool at_end = page->messages.empty() && page->unreadable == 0;
      // With a total of 25 and pages of 10, the page at 20 is the last, since the next offset of
      // 30 passes the total.
      const bool past_total = page->total && next >= *page->total;
      if (at_end || past_total) return RunOutcome::complete;
      // An update takes one page without news as the sign that the older ones are known. The other
      // modes must not stop here: a full read meets pages that are already stored and still has to
      // go through them.
      if (mode_ == HarvestMode::update && fresh == 0) return RunOutcome::complete;
      start = next;
    }
  }

  RunOutcome ended(const ModuleAnswer& answer, long long start) {
    switch (answer.kind) {
      case ModuleAnswer::Kind::cancelled:
        return RunOutcome::cancelled;
      case ModuleAnswer::Kind::throttled:
        context_.log.log("留言板：服务繁忙（使用人数过多），已保存的进度会在下次获取时继续", "WARNING");
        return RunOutcome::throttled;
      case ModuleAnswer::Kind::login_expired:
        context_.log.log("留言板：登录已失效，请重新登录后继续", "ERROR");
        return RunOutcome::login_expired;
      default:
        context_.log.log("留言板第 " + page_number(start) + " 页获取失败：" + answer.error, "ERROR");
        return RunOutcome::pages_lost;
    }
  }

  // Offsets count from 0 and pages from 1: with pages of 10, offset 20 is page 3.
  static std::string page_number(long long start) { return std::to_string(start / kBoardPageSize + 1); }

  sql::Db& db_;
  HarvestMode mode_;
  const ModuleContext& context_;
  ModuleFetcher& fetcher_;
  long long fresh_ = 0;
  long long pages_ = 0;
};

std::string mode_words(HarvestMode mode) {
  switch (mode) {
    case HarvestMode::first:
      return "首次获取";
    case HarvestMode::update:
      return "更新";
    case HarvestMode::full:
      return "完整重新获取";
    case HarvestMode::resume:
      return "继续上次未完成的获取";
  }
  return {};
}

}  // namespace

void BoardModule::prepare(Archive& archive) {
  board_state::prepare(archive.database());
}

HarvestMode BoardModule::mode(Archive& archive, bool full_requested) {
  sql::Db& db = archive.database();
  const auto progress = board_state::progress(db);
  const bool stored = board_state::message_count(db) > 0;
  // A board with no saved progress, or with a finished read that stored nothing, gets a first read
  // even when a full one was asked for. An unfinished read with no messages yet does not count as
  // first: it is resumed, unless a full read was requested.
  if (!progress || (!stored && !progress->running)) return HarvestMode::first;
  if (full_requested) return HarvestMode::full;
  return progress->running ? HarvestMode::resume : HarvestMode::update;
}

ModuleReport BoardModule::read(Archive& archive, HarvestMode mode, const ModuleContext& context) {
  context.log.log("开始获取留言板（" + mode_words(mode) + "）", "INFO");
  ModuleReport report;
  // Set before the try block because run() replaces the whole report only when it returns; after
  // an exception this report goes back with its mode and default counts.
  report.mode = mode;
  try {
    ModuleFetcher fetcher(context.options, context.session, context.cancel);
    // The lambda holds context by reference, which is fine because the fetcher is local to this
    // block and ends before context does.
    fetcher.on_retry = [&context](const RetryNotice& notice) { context.observer.on_retry(notice); };
    report = BoardRead(archive.database(), mode, context, fetcher).run();
  } catch (const ArchiveError& e) {
    // The archive's refusal travels in store_error, without a status line here; other runtime
    // errors are logged and leave store_error empty.
    report.outcome = RunOutcome::failed;
    report.store_error = e.what();
    return report;
  } catch (const std::runtime_error& e) {
    context.log.log(std::string("留言板无法获取：") + e.what(), "ERROR");
    report.outcome = RunOutcome::failed;
    return report;
  }
  if (report.outcome == RunOutcome::complete)
    context.log.log("留言板：共保存 " + std::to_string(board_state::message_count(archive.database())) +
                        " 条留言，本次新增或更新 " + std::to_string(report.summary.messages) + " 条",
                    "SUCCESS");
  return report;
}

}  // namespace tessaly
