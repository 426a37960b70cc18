// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/blogs_module.hpp"

#include "parsing/blog_html.hpp"
#include "service/blog_fetch.hpp"
#include "store/archive_error.hpp"
#include "store/blog_state.hpp"
#include "sync/blog_files.hpp"

namespace tessaly {

namespace {

// One read of the blogs: the list, and what each blog still needs.
class BlogsRead {
 public:
  BlogsRead(sql::Db& db, const ModuleContext& context, ModuleFetcher& fetcher)
      : db_(db), context_(context), fetcher_(fetcher) {}

  // Walks the list from its start in every mode; what each blog still needs is decided per blog in
  // read_blog. The offset grows by the page size and not by the blogs parsed, so an entry that
  // cannot be read does not shift the pages after it. A list page that fails ends the read, unlike
  // a single blog.
  RunOutcome run() {
    for (long long pos = 0;; pos += kBlogListSize) {
      const ModuleAnswer answer = fetch_blog_list(fetcher_, pos);
      if (answer.kind != ModuleAnswer::Kind::ok) return ended(answer, "日志列表");
      const std::optional<BlogListPage> page = blog_list_page(answer.json);
      if (!page) {
        context_.log.log("日志列表无法读取：服务返回的内容不是日志列表", "ERROR");
        return RunOutcome::pages_lost;
      }
      for (const BlogSummary& blog : page->blogs)
        if (const auto stop = read_blog(blog)) return *stop;
      // A page whose entries were all unreadable is empty too, but it is not the end of the list.
      const bool at_end = page->blogs.empty() && page->unreadable == 0;
      // With a total of 40 and pages of 15, the page at 30 is the last, since 45 passes the total.
      // Without a total, the walk goes on to an empty page.
      if (at_end || (page->total && pos + kBlogListSize >= *page->total)) break;
    }
    return lost_ ? RunOutcome::pages_lost : RunOutcome::complete;
  }

  long long blogs_read() const { return blogs_read_; }

 private:
  // nullopt: go on with the next blog.
  std::optional<RunOutcome> read_blog(const BlogSummary& blog) {
    // The summary is stored before anything is fetched, so a blog whose page then fails is already
    // in the archive. The body comes before the comments, and a blog that fails there does not get
    // its comments in this read.
    const blog_state::Needs needs = blog_state::store_summary(db_, blog);
    if (needs.body) {
      const ModuleAnswer answer = fetch_blog_page(fetcher_, blog.id);
      if (answer.kind != ModuleAnswer::Kind::ok) return stop_or_skip(answer, "日志《" + blog.title + "》");
      const std::optional<BlogBody> body = blog_body(answer.body);
      if (!body) {
        context_.log.log("日志《" + blog.title + "》无法读取：页面中没有日志内容", "ERROR");
        lost_ = true;
        return std::nullopt;
      }
      // The body is stored together with the picture addresses that sanitising its HTML found.
      blog_state::store_body(db_, blog.id, *body, sanitize_blog_html(body->html).pictures);
      ++blogs_read_;
      context_.observer.on_progress_text("日志：已获取 " + std::to_string(blogs_read_) + " 篇");
    }
    if (needs.comments) return read_comments(blog);
    return std::nullopt;
  }

  // Collects the comments in memory and stores them in one call, so a failed request on a later
  // page leaves nothing half stored. For 45 comments and pages of 20 the offsets are 0, 20 and 40;
  // for a count of 0 nothing is requested and an empty list is stored.
  std::optional<RunOutcome> read_comments(const BlogSummary& blog) {
    std::vector<BlogComment> comments;
    for (long long start = 0; start < blog.comment_count; start += kBlogCommentSize) {
      const ModuleAnswer answer = fetch_blog_comments(fetcher_, blog.id, start);
      if (answer.kind != ModuleAnswer::Kind::ok)
        return stop_or_skip(answer, "日志《" + blog.title + "》的评论");
      const std::optional<BlogCommentPage> page = blog_comment_page(answer.json);
      if (!page || page->comments.empty()) break;
      comments.insert(comments.end(), page->comments.begin(), page->comments.end());
    }
    blog_state::store_comments(db_, blog.id, comments, blog.comment_count);
    return std::nullopt;
  }

  // A failed blog is left pending and the read goes on; throttling, the
  // expired login and cancelling end it.
  std::optional<RunOutcome> stop_or_skip(const ModuleAnswer& answer, const std::string& what) {
    // ended() writes the status line and picks the outcome. Only pages_lost lets the read go on;
    // lost_ remembers it, so that run() does not report the read as complete.
    const RunOutcome outcome = ended(answer, what);
    if (outcome != RunOutcome::pages_lost) return outcome;
    lost_ = true;
    return std::nullopt;
  }

  RunOutcome ended(const ModuleAnswer& answer, const std::string& what) {
    switch (answer.kind) {
      case ModuleAnswer::Kind::cancelled:
        return RunOutcome::cancelled;
      case ModuleAnswer::Kind::throttled:
        context_.log.log("日志：服务繁忙（使用人数过多），未获取的日志会在下次获取时继续", "WARNING");
        return RunOutcome::throttled;
      case ModuleAnswer::Kind::login_expired:
        context_.log.log("日志：登录已失效，请重新登录后继续", "ERROR");
        return RunOutcome::login_expired;
      default:
        context_.log.log(what + "获取失败：" + answer.error, "ERROR");
        return RunOutcome::pages_lost;
    }
  }

  sql::Db& db_;
  const ModuleContext& context_;
  ModuleFetcher& fetcher_;
  long long blogs_read_ = 0;
  bool lost_ = false;
};

}  // namespace

void BlogsModule::prepare(Archive& archive) {
  blog_state::prepare(archive.database());
}

HarvestMode BlogsModule::mode(Archive& archive, bool full_requested) {
  sql::Db& db = archive.database();
  // Checked before full_requested, so an archive without blogs gets a first read even when a full
  // one was asked for. A full request in turn wins over pending blogs.
  if (blog_state::blog_count(db) == 0) return HarvestMode::first;
  if (full_requested) return HarvestMode::full;
  return blog_state::pending_count(db) > 0 ? HarvestMode::resume : HarvestMode::update;
}

ModuleReport BlogsModule::read(Archive& archive, HarvestMode mode, const ModuleContext& context) {
  context.log.log("开始获取日志", "INFO");
  ModuleReport report;
  report.mode = mode;
  try {
    sql::Db& db = archive.database();
    // BlogsRead is not told the mode, so this call is all that sets a full read apart from the
    // others. It has to come before run(), which asks the stored state what each blog needs.
    if (mode == HarvestMode::full) blog_state::forget_reads(db);
    ModuleFetcher fetcher(context.options, context.session, context.cancel);
    fetcher.on_retry = [&context](const RetryNotice& notice) { context.observer.on_retry(notice); };
    BlogsRead read(db, context, fetcher);
    report.outcome = read.run();
    report.summary.messages = read.blogs_read();
    report.summary.requests = fetcher.requests();
    if (report.outcome == RunOutcome::complete)
      context.log.log("日志：共保存 " + std::to_string(blog_state::blog_count(db)) + " 篇，本次获取 " +
                          std::to_string(read.blogs_read()) + " 篇",
                      "SUCCESS");
  } catch (const ArchiveError& e) {
    // A refused write goes into store_error and not into the log here. The counts are filled in
    // after run() returns, so they keep their defaults in this case.
    report.outcome = RunOutcome::failed;
    report.store_error = e.what();
  } catch (const std::runtime_error& e) {
    context.log.log(std::string("日志无法获取：") + e.what(), "ERROR");
    report.outcome = RunOutcome::failed;
  }
  return report;
}

PictureSyncReport BlogsModule::download_media(Archive& archive, const PictureDownloadOptions& options,
                                              StatusLog& log, const DownloadProgress& progress,
                                              const CancelToken& cancel) {
  if (blog_state::blog_count(archive.database()) == 0) return {};
  // The options are const, so a copy gets the folder that holds the archive file; pictures and
  // pages then land beside the archive.
  PictureDownloadOptions in_account = options;
  in_account.account_dir = archive.file().parent_path();
  PictureSyncReport report = save_blog_pictures(archive, in_account, log, progress, cancel);
  // The pages come after the pictures because they link to the recorded files. Single failed
  // pictures do not hold them back, but a cancelled download does.
  if (report.outcome == DownloadOutcome::finished) write_blog_files(archive, in_account.account_dir, log);
  return report;
}

}  // namespace tessaly
