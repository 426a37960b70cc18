// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/posts_read.hpp"

#include <unordered_set>

#include "service/posts_fetch.hpp"
#include "service/safe_text.hpp"
#include "store/posts_state.hpp"

namespace tessaly {

namespace {

// The most comment pages read for one post: a bound on an answer that never ends.
constexpr long long kCommentPageLimit = 1000;

// Why a read stops before its end.
enum class Stop { none, throttled, login_expired, cancelled };

// Cancellation is tested first, so it wins even over a good answer. `none` does not mean success:
// failed and no_permission also give it, and callers must test for those themselves.
Stop stop_of(PostsStatus status, const CancelToken& cancel) {
  if (cancel.cancelled()) return Stop::cancelled;
  if (status == PostsStatus::throttled) return Stop::throttled;
  if (status == PostsStatus::login_expired) return Stop::login_expired;
  return Stop::none;
}

std::string mode_text(HarvestMode mode) {
  switch (mode) {
    case HarvestMode::first:
      return "说说：首次获取全部说说";
    case HarvestMode::update:
      return "说说：更新，只读取新的说说";
    case HarvestMode::full:
      return "说说：完整重新获取全部说说";
    case HarvestMode::resume:
      return "说说：继续上次未完成的获取";
  }
  return {};
}

class PostsRead {
 public:
  // The retry callback keeps a reference to the context, which must outlive this object.
  PostsRead(Archive& archive, const ModuleContext& context)
      : archive_(archive),
        context_(context),
        client_(context.options, context.session, context.cancel, [&context](const RetryNotice& notice) {
          context.log.log(retry_text(notice) + "：" + notice.reason, "WARNING");
          context.observer.on_retry(notice);
        }) {}

  // Settles where to start, then reads page by page until read_page returns false. Each way of
  // ending, good or bad, returns through here with the request count filled in.
  ModuleReport run(HarvestMode mode) {
    report_.mode = mode;
    progress_ = PostsProgress{mode, 0, false};
    if (mode == HarvestMode::resume) {
      // A resumed read goes on in the mode it was started in, so an interrupted update still stops
      // at known posts. Without stored progress it begins at position 0 as a first read.
      if (const auto stored = posts_progress(archive_)) progress_ = {stored->mode, stored->next_pos, false};
      if (progress_.mode == HarvestMode::resume) progress_.mode = HarvestMode::first;
    }
    // Its progress goes to the log only: the front ends' progress bar and
    // progress text belong to the feed's read.
    context_.log.log(mode_text(mode), "INFO");
    // Stored as unfinished before the first request, so a run that dies at once is resumed next
    // time.
    store_posts_progress(archive_, progress_);
    // A resumed read continues the listing already begun, and an update does not go through the
    // whole list, so neither starts a new one.
    if (mode != HarvestMode::resume && mode != HarvestMode::update) begin_posts_listing(archive_);
    while (read_page()) {
    }
    report_.summary.requests = client_.requests();
    return report_;
  }

 private:
  // Reads and stores one page; false once the read has ended.
  bool read_page() {
    const PostsListAnswer page = client_.list(progress_.next_pos);
    // Leaves before next_pos moves, so the next run asks for this page again.
    if (const Stop stop = stop_of(page.status, context_.cancel); stop != Stop::none) return end(stop);
    if (page.status != PostsStatus::ok) {
      ++report_.summary.pages_lost;
      context_.log.log("说说列表第 " + std::to_string(page_number()) + " 页获取失败：" + page.problem +
                           "。已保存之前的说说，下次获取时继续",
                       "ERROR");
      report_.outcome = RunOutcome::pages_lost;
      return false;
    }
    if (page.dropped > 0) {
      mark_posts_listing_unsure(archive_);  // a post without its id may be one stored
      context_.log.log("说说列表第 " + std::to_string(page_number()) + " 页有 " +
                           std::to_string(page.dropped) + " 条记录没有可用的编号，已跳过",
                       "WARNING");
    }
    if (page.posts.empty()) return finish();
    std::vector<PostToStore> entries;
    std::vector<std::string> listed;
    long long fresh = 0;
    // Looks up the whole page at once, before anything from it is stored, so `fresh` counts posts
    // the archive did not have.
    const auto stored = stored_posts(archive_, tids_of(page.posts));
    for (const PostRecord& post : page.posts) {
      const auto known = stored.find(post.tid);
      const StoredPost* before = known == stored.end() ? nullptr : &known->second;
      if (!before) ++fresh;
      if (!wanted(post, before)) {
        // Nothing to rewrite, but the id is still handed to the store as listed.
        listed.push_back(post.tid);
        continue;
      }
      PostToStore entry;
      // A stop in the middle of a page drops the entries gathered so far. The position has not
      // moved, so the whole page is read again.
      if (const Stop stop = complete(post, before, entry); stop != Stop::none) return end(stop);
      entries.push_back(std::move(entry));
    }
    // Advances by the posts received, so a short page moves the position less: from 40, a page of
    // 15 leads to 55.
    progress_.next_pos += static_cast<long long>(page.posts.size());
    store_posts_page(archive_, entries, progress_, listed);
    ++report_.summary.pages_read;
    report_.summary.messages += fresh;
    report_progress(page);
    // Tested after the page is stored, so changed comments on known posts are kept even when the
    // page holds no new post and ends the update.
    if (progress_.mode == HarvestMode::update && fresh == 0) return finish();
    if (page.total && progress_.next_pos >= *page.total) return finish();
    return true;
  }

  // Outside an update each listed post is wanted. In an update a known post is read again if its
  // comment count moved, if fewer or more comments were read than are now listed, or if its text
  // is incomplete. With 5 read and 5 counted, a listing of 7 makes it due. Incomplete text alone
  // is no reason for a private post, whose detail request was refused before.
  bool wanted(const PostRecord& post, const StoredPost* before) const {
    if (!before || progress_.mode != HarvestMode::update) return true;
    return before->comments_read != post.comment_count || before->comment_count != post.comment_count ||
           (!before->whole && !before->is_private);
  }

  // The post with its whole text, every picture and its comments.
  Stop complete(const PostRecord& listed, const StoredPost* before, PostToStore& entry) {
    entry.post = listed;
    entry.is_private = before && before->is_private;
    entry.whole = !listed.cut;
    // The detail request is spared when the archive already has the whole text or the post is
    // known to be private.
    if (listed.cut && !(before && before->whole) && !entry.is_private)
      if (const Stop stop = whole_text(entry); stop != Stop::none) return stop;
    // The list may carry only some of the pictures: 9 of 12 listed leads to a request, 12 of 12
    // does not.
    if (listed.picture_total > static_cast<long long>(listed.pictures.size()) && !entry.is_private)
      if (const Stop stop = all_pictures(entry); stop != Stop::none) return stop;
    // A first read that meets a stored post again, as after a resume, skips its comments if the
    // count still matches. A full read always takes them.
    const bool comments_due =
        !before || progress_.mode == HarvestMode::full || before->comments_read != listed.comment_count;
    if (comments_due) return all_comments(entry);
    return Stop::none;
  }

  // A failure other than a stop only logs a warning, and the entry keeps the listed text with
  // whole == false.
  Stop whole_text(PostToStore& entry) {
    const PostDetailAnswer detail = client_.detail(entry.post.tid);
    if (const Stop stop = stop_of(detail.status, context_.cancel); stop != Stop::none) return stop;
    if (detail.status == PostsStatus::no_permission) {
      entry.is_private = true;
    } else if (detail.post) {
      entry.post.content = detail.post->content;
      entry.whole = !detail.post->cut;
      if (entry.post.forward && detail.post->forward)
        entry.post.forward->content = detail.post->forward->content;
    } else {
      warn_post(entry.post.tid, "全文", detail.problem);
    }
    return Stop::none;
  }

  // The answer replaces the listed pictures only when it has more of them, so a failed or shorter
  // answer loses nothing. A refusal marks the post private, which also keeps all_comments from
  // asking.
  Stop all_pictures(PostToStore& entry) {
    const PostPicturesAnswer answer = client_.pictures(entry.post.tid);
    if (const Stop stop = stop_of(answer.status, context_.cancel); stop != Stop::none) return stop;
    if (answer.status == PostsStatus::no_permission) entry.is_private = true;
    if (answer.status == PostsStatus::failed) warn_post(entry.post.tid, "图片", answer.problem);
    if (answer.pictures.size() > entry.post.pictures.size()) entry.post.pictures = answer.pictures;
    return Stop::none;
  }

  // Gathers the pages in a separate vector and replaces the listed comments only at the end, so an
  // early return leaves the listed ones in place.
  Stop all_comments(PostToStore& entry) {
    PostRecord& post = entry.post;
    entry.comments_whole = true;
    // The list already holds them all, as with a count of 3 and 3 comments present, or more cannot
    // be read.
    if (post.comment_count <= static_cast<long long>(post.comments.size()) || entry.is_private)
      return Stop::none;
    std::vector<PostComment> comments;
    // Ids already taken, so overlapping pages do not store a comment twice and a page that repeats
    // old ones is recognised.
    std::unordered_set<std::string> seen;
    for (long long page = 0; page < kCommentPageLimit; ++page) {
      const PostCommentsAnswer answer = client_.comments(post.tid, page * kCommentsPageSize);
      if (const Stop stop = stop_of(answer.status, context_.cancel); stop != Stop::none) return stop;
      if (answer.status == PostsStatus::no_permission) {
        entry.is_private = true;  // the list's comments are what there is
        return Stop::none;
      }
      if (answer.status != PostsStatus::ok) {
        warn_post(post.tid, "评论", answer.problem);
        // Tells the store that the comments are incomplete; the pages gathered so far are
        // discarded.
        entry.comments_whole = false;
        return Stop::none;
      }
      bool added = false;
      for (const PostComment& c : answer.comments)
        if (seen.insert(c.id).second) {
          comments.push_back(c);
          added = true;
        }
      // Ends when a page brings nothing new or the total is reached. The answer's total goes
      // before the listed count: with 20 gathered and a total of 25, one more page is asked for.
      if (!added || static_cast<long long>(comments.size()) >= answer.total.value_or(post.comment_count))
        break;
    }
    post.comments = std::move(comments);
    return Stop::none;
  }

  void warn_post(const std::string& tid, const char* what, const std::string& problem) {
    context_.log.log(
        "说说 " + tid + " 的" + what + "获取失败：" + printable_excerpt(problem) + "，下次获取时再试",
        "WARNING");
  }

  void report_progress(const PostsListAnswer& page) {
    std::string line = "说说：已读取 " + std::to_string(progress_.next_pos);
    if (page.total) line += "/" + std::to_string(*page.total);
    context_.log.log(line + " 条", "INFO");
  }

  // The outcome must be set before mark_gone, which reads it, and the archive's totals are counted
  // last. Always returns false, which ends the loop in run.
  bool finish() {
    progress_.finished = true;
    store_posts_progress(archive_, progress_);
    report_.outcome = report_.summary.pages_lost > 0 ? RunOutcome::pages_lost : RunOutcome::complete;
    mark_gone();
    context_.log.log("说说获取完成：新增 " + std::to_string(report_.summary.messages) + " 条，存档共有 " +
                         std::to_string(stored_post_count(archive_)) + " 条说说、" +
                         std::to_string(stored_comment_count(archive_)) + " 条评论",
                     "SUCCESS");
    return false;
  }

  // Only a first or full read that went through the whole list tells which
  // posts the service no longer lists; an update stops at the known ones.
  void mark_gone() {
    if (progress_.mode == HarvestMode::update || report_.outcome != RunOutcome::complete) return;
    if (const long long gone = mark_unlisted_posts_gone(archive_); gone > 0)
      context_.log.log(
          "说说：有 " + std::to_string(gone) + " 条已不在空间的列表中，存档中保留并标记为“已从空间删除”",
          "INFO");
  }

  // Leaves the stored progress unfinished, so the next run resumes at the last stored position.
  // Returns false so that read_page can pass it straight on.
  bool end(Stop stop) {
    switch (stop) {
      case Stop::throttled:
        report_.outcome = RunOutcome::throttled;
        report_.summary.end = HarvestEnd::throttled;
        context_.log.log("说说：服务持续繁忙（使用人数过多），已保存进度，下次获取时继续", "ERROR");
        break;
      case Stop::login_expired:
        report_.outcome = RunOutcome::login_expired;
        report_.summary.end = HarvestEnd::login_expired;
        context_.log.log("说说：登录已失效，已保存之前的说说，请重新登录后继续", "ERROR");
        break;
      case Stop::cancelled:
      // read_page does not call this with `none`; it is listed to complete the switch.
      case Stop::none:
        report_.outcome = RunOutcome::cancelled;
        report_.harvest = HarvestOutcome::cancelled;
        break;
    }
    return false;
  }

  // Counted from 1 for the log: position 0 is page 1.
  long long page_number() const { return progress_.next_pos / kPostsPageSize + 1; }

  static std::vector<std::string> tids_of(const std::vector<PostRecord>& posts) {
    std::vector<std::string> tids;
    tids.reserve(posts.size());
    for (const PostRecord& post : posts) tids.push_back(post.tid);
    return tids;
  }

  Archive& archive_;
  const ModuleContext& context_;
  PostsClient client_;
  // Position and mode as they are handed to the store, with each page and at the start and finish.
  PostsProgress progress_;
  ModuleReport report_;
};

}  // namespace

// Turns exceptions into a failed report, so these errors do not reach the caller. The report is a
// new one, without the counts of the interrupted read. An archive error travels in store_error and
// is not logged here, while other runtime errors are logged and leave store_error empty.
ModuleReport read_posts(Archive& archive, HarvestMode mode, const ModuleContext& context) {
  try {
    return PostsRead(archive, context).run(mode);
  } catch (const ArchiveError& e) {
    ModuleReport report;
    report.mode = mode;
    report.outcome = RunOutcome::failed;
    report.store_error = e.what();
    return report;
  } catch (const std::runtime_error& e) {  // no login to read with
    context.log.log(std::string("说说无法获取：") + e.what(), "ERROR");
    ModuleReport report;
    report.mode = mode;
    report.outcome = RunOutcome::failed;
    return report;
  }
}

}  // namespace tessaly
