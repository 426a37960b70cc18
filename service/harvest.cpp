// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/harvest.hpp"

#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_set>

#include "service/feed_fetch.hpp"
#include "service/harvest_detail.hpp"
#include "service/read_ahead.hpp"
#include "service/safe_text.hpp"

namespace tessaly {

using namespace feed_fetch;

// Harvests the feed: finds the item count, then reads the pages in order and hands their messages
// and friends to the observer in batches. run_harvest calls harvest_pages, which runs count_search
// and then PageLoop. Pages may be downloaded ahead on another thread, but parsing, counting and
// the observer's calls stay with the loop. HarvestSummary is shared by all steps and decides the
// end that is logged. A lost page is counted and need not end the harvest, whereas cancellation
// and an expired login travel up as exceptions.
KeyValues feeds_query(const std::string& uin, long long offset, long long count, std::int64_t g_tk) {
  const std::string token = std::to_string(g_tk);
  return {
      {"uin", uin},
      {"begin_time", ""},
      {"end_time", ""},
      {"getappnotification", "1"},
      {"getnotifi", "1"},
      {"has_get_key", "0"},
      {"offset", std::to_string(offset)},
      {"set", "0"},
      {"count", std::to_string(count)},
      {"useutf8", "1"},
      {"outputhtmlfeed", "1"},
      {"scope", "1"},
      {"format", "jsonp"},
      {"g_tk", token},
      {"g_tk", token},
  };
}

// The request goes to profile_host; feeds_host is only part of the proxy path.
std::string feeds_url(const Endpoints& endpoints) {
  return endpoints.profile_host + "/proxy/domain/" + endpoints.feeds_host +
         "/cgi-bin/feeds/feeds2_html_pav_all";
}

// A single attempt whose failure reason is dropped; fetch_feeds is the variant that retries.
std::optional<HttpResponse> get_message(const ServiceOptions& options, const LoginSession& session,
                                        long long start, long long count, const CancelToken& cancel) {
  return request_feeds(options, session, start, count, cancel, nullptr);
}

std::string retry_text(const RetryNotice& notice) {
  // Rounded up, so a wait of 1500 ms reads as 2 seconds, not 1.
  const auto seconds = (notice.wait.count() + 999) / 1000;
  return notice.what + "获取失败，" + std::to_string(seconds) + " 秒后重试（第 " +
         std::to_string(notice.retry) + "/" + std::to_string(notice.retries) + " 次）";
}

namespace harvest_detail {

// The cookie values that without_secrets must take out of logged text. uin and p_uin are left out
// of the list; a session without cookies gives an empty one.
std::vector<std::string> session_secrets(const LoginSession& session) {
  std::vector<std::string> secrets;
  if (const auto cookies = session.user_cookies())
    for (const auto& [name, value] : *cookies)
      if (name != "uin" && name != "p_uin") secrets.push_back(value);
  return secrets;
}

}  // namespace harvest_detail

namespace {

// to_chars ignores the locale, so the decimal sign is always a point.
std::string fixed1(double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
  return std::string(buf, res.ptr);
}

// count / 100 rounded to the nearest integer, halves to the even neighbour.
long long rounded_pages(long long count) {
  const double x = static_cast<double>(count) / 100.0;
  const double lower = std::floor(x);
  const double diff = x - lower;
  double r = lower;
  // 250 gives 2.5 and stays at 2, 350 gives 3.5 and becomes 4, 251 becomes 3. A count of -1 gives
  // floor -1 with a remainder of 0.99, hence 0.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(lower, 2.0) != 0.0)) r = lower + 1;
  return static_cast<long long>(r);
}

// After this many pages in a row without a new item the count the service
// gave cannot be right, and the page loop stops.
constexpr int kNothingNewLimit = 5;

// The fingerprint of an item, to tell a page that only repeats what was read.
std::size_t fingerprint(const Message& m) {
  std::string key;
  if (m.user) key += m.user->uin;
  // The separator keeps neighbouring fields apart, so "ab" with "c" differs from "a" with "bc".
  key += '\x1F';
  if (m.time) key += format_datetime_seconds(*m.time);
  key += '\x1F';
  key += m.content.value_or("");
  key += '\x1F';
  key += m.images.value_or("");
  key += '\x1F';
  if (m.comment && m.comment->content) key += *m.comment->content;
  // Two items with equal hashes pass for the same one. That affects only the search for new items:
  // no message is dropped because of it.
  return std::hash<std::string>{}(key);
}

// A failed page: its message for the log, and whether the service was busy.
struct PageFailure : std::runtime_error {
  PageFailure(const std::string& what, bool busy) : std::runtime_error(what), throttled(busy) {}
  bool throttled;
};

// The page loop of one harvest.
class PageLoop {
 public:
  PageLoop(const ServiceOptions& options, const LoginSession& session, StatusLog& log,
           HarvestObserver& observer, const CancelToken& cancel, const PageParser& parser,
           HarvestSummary& summary)
      : options_(options),
        session_(session),
        log_(log),
        observer_(observer),
        cancel_(cancel),
        parser_(parser),
        summary_(summary),
        secrets_(harvest_detail::session_secrets(session)) {}

  // Logs the notice and tells the observer, on the harvest's thread.
  void report_retry(const RetryNotice& notice) {
    // A cancelled harvest says nothing more, so the notice is swallowed.
    if (cancel_.cancelled()) return;
    log_.log(retry_text(notice) + "：" + notice.reason, "WARNING");
    observer_.on_retry(notice);
  }

  void run() {
    const RetryReporter report = [this](const RetryNotice& notice) { report_retry(notice); };
    // When the loop's end is known, the pages are downloaded ahead while the
    // loop parses, and taken strictly in page order. After a failed count
    // search the loop stops at the first page without items, so it fetches
    // one page at a time.
    std::unique_ptr<ReadAhead> read_ahead;
    // With pages at 0 there is a single page and nothing to read ahead.
    if (summary_.count_complete && summary_.pages > 0)
      read_ahead = std::make_unique<ReadAhead>(
          [this](long long i, const RetryReporter& queue) { return fetch_page(i, queue); }, summary_.pages, 2,
          cancel_);
    // The bound is inclusive, so even a count of 0 or -1 reads page 0.
    for (long long i = 0; i <= summary_.pages; ++i) {
      throw_if_cancelled(cancel_);
      PageFetch current = read_ahead ? read_ahead->take(report) : fetch_page(i, report);
      // Each fetch counts its own requests and they are added here, so the download thread never
      // writes to the summary.
      summary_.requests += current.requests;
      // Set again by count_new while the page is read.
      page_brought_new_ = false;
      const bool go_on = guarded_page(i, current);
      // A lost or empty page also lengthens the run, since it brings nothing new.
      nothing_new_ = page_brought_new_ ? 0 : nothing_new_ + 1;
      if (!go_on) break;
      if (nothing_new_ >= kNothingNewLimit) {
        stop_repeating();
        break;
      }
      // Checked after a whole page, so the total may pass max_items by part of a page.
      if (summary_.messages >= options_.max_items) {
        stop_at_limit();
        break;
      }
    }
  }

 private:
  FetchTarget target(long long i) const {
    FetchTarget t;
    t.page = i;
    t.offset = i * feed_page_size;
    // The count is the last offset at which a probe found an item, so a page starting exactly
    // there must hold one; hence <=. With -1, page 0 may be empty. The download thread reads these
    // fields too, so they must not change while the loop runs.
    t.expects_items = summary_.count_complete && t.offset <= summary_.count;
    return t;
  }

  // On the read-ahead's thread when there is one. After a page that stayed
  // throttled no later page is asked for: the loop stops at that page.
  PageFetch fetch_page(long long i, const RetryReporter& report) {
    PageFetch f;
    // The loop ends at the throttled page before it, so this placeholder error is not normally
    // reached.
    if (throttled_.load()) {
      f.fetched.error = "未请求";
      return f;
    }
    try {
      f.fetched = fetch_feeds(options_, session_, target(i), cancel_, f.requests, report);
      if (!f.fetched.text && f.fetched.throttled) throttled_.store(true);
    } catch (...) {
      // Kept for read_page to rethrow, so that the failure surfaces on the loop's thread and at
      // its own page.
      f.failure = std::current_exception();
    }
    return f;
  }

  // One page inside its failure guard; false ends the loop.
  bool guarded_page(long long i, const PageFetch& current) {
    // Declared outside the try, because the handler needs to know whether items were read before
    // the failure.
    bool has_item = false;
    try {
      return read_page(i, current, has_item);
    } catch (const Cancelled&) {
      throw;
    } catch (const LoginExpired&) {
      throw;
    } catch (const std::exception& e) {
      // A failure that arrives after a cancellation is treated as the cancellation.
      throw_if_cancelled(cancel_);
      const auto* failure = dynamic_cast<const PageFailure*>(&e);
      print_trace(
          options_,
          "harvest page " + std::to_string(i) + " (offset " + std::to_string(i * feed_page_size) + ")",
          e.what());
      log_.log(std::string("处理消息时发生错误: ") + e.what(), "ERROR");
      ++summary_.pages_lost;
      // The service stayed busy through the retries, so asking for later pages is pointless.
      if (failure && failure->throttled) {
        ++summary_.pages_throttled;
        return false;
      }
      // With a known count the loop goes on to the next page. Without one it goes on only if this
      // page held items, otherwise nothing would show where to stop.
      return summary_.count_complete || has_item;
    }
  }

  // Reads one page; false ends the loop (a page without items after a
  // failed count search).
  bool read_page(long long i, const PageFetch& current, bool& has_item) {
    if (current.failure) std::rethrow_exception(current.failure);
    const FetchTarget t = target(i);
    const Fetched& page = current.fetched;
    if (!page.text) throw PageFailure(target_name(t) + "：" + page.error, page.throttled);
    // Session values are removed before the excerpt is cut and logged.
    if (options_.is_debug)
      log_.log(printable_excerpt(without_secrets(process_old_html(*page.text), secrets_), 64 * 1024),
               "DEBUG");

    HarvestBatch batch;
    batch.page = i;
    batch.offset = t.offset;
    PageReading reading;
    // Returned instead of thrown, so that the items read before the failure are still counted and
    // delivered.
    const std::exception_ptr parse_failure = parse(*page.text, batch, reading);
    // No records, no messages and no error: an empty page. Records without messages go on, to be
    // reported as lost.
    if (!parse_failure && reading.records == 0 && batch.messages.empty()) return empty_page();
    has_item = !batch.messages.empty();
    // The counting has to precede the move of the batch into the observer.
    count_new(batch);
    summary_.messages += static_cast<long long>(batch.messages.size());
    summary_.friends += static_cast<long long>(batch.friends.size());
    throw_if_cancelled(cancel_);
    if (!batch.messages.empty() || !batch.friends.empty()) observer_.on_batch(std::move(batch));
    // Only now does the page count as lost; what it gave has already been delivered.
    if (parse_failure) std::rethrow_exception(parse_failure);
    report_lost_items(t, reading);
    // Friends alone do not make a page read: inside the known count this is a failure, otherwise
    // an empty page.
    if (!has_item) {
      if (t.expects_items) throw PageFailure(target_name(t) + "：页面中没有可读的条目", false);
      return empty_page();
    }
    ++summary_.pages_read;
    report_progress(i);
    return true;
  }

  // Items the answer held that were not read: never passed over in silence.
  void report_lost_items(const FetchTarget& t, const PageReading& reading) {
    const std::size_t lost = reading.lost();
    if (lost == 0) return;
    // Lost items do not fail the page by themselves; they are added up and show in the end state.
    summary_.items_lost += static_cast<long long>(lost);
    std::string line = target_name(t) + "：" + std::to_string(lost) + " 条内容未能读取（共 " +
                       std::to_string(reading.records) + " 条，读出 " + std::to_string(reading.extracted) +
                       " 条）";
    if (!reading.first_error.empty()) line += "：" + reading.first_error;
    print_trace(options_, "harvest page " + std::to_string(t.page), line);
    log_.log(line, "ERROR");
  }

  bool empty_page() {
    ++summary_.pages_empty;
    // With a known count an empty page is passed over; without one it marks the end of the feed.
    return summary_.count_complete;
  }

  std::exception_ptr parse(const std::string& body, HarvestBatch& batch, PageReading& reading) const {
    ItemSink sink;
    // The sinks write straight into the batch, so it keeps what came before an exception.
    sink.on_friend = [&](UserPtr user) { batch.friends.push_back(std::move(user)); };
    sink.on_item = [&](FeedItem item) {
      // The message is taken before the item is moved. Messages and items stay parallel, one of
      // each per entry.
      batch.messages.push_back(item.message);
      batch.items.push_back(std::move(item));
    };
    sink.on_message = [&](MessagePtr message) {  // a parser that reads only the list record
      FeedItem item;
      item.message = message;
      batch.items.push_back(std::move(item));
      batch.messages.push_back(std::move(message));
    };
    try {
      if (parser_) {
        const std::string html = process_old_html(body);
        // No list markup at all: the reading stays at zero and read_page sees an empty page.
        if (html.find("li") == std::string::npos) return nullptr;
        // Counted from the markup, independently of the parser, so that items it skips show up as
        // lost.
        reading.records = count_item_tags(html);
        parser_(html, options_.endpoints, sink);
        reading.extracted = batch.messages.size();
      } else {
        reading = read_page_items(body, options_.endpoints, sink);
      }
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  void count_new(const HarvestBatch& batch) {
    // insert reports whether the fingerprint is new; one new item in the batch is enough. Null
    // messages are ignored.
    for (const auto& message : batch.messages)
      if (message && seen_.insert(fingerprint(*message)).second) page_brought_new_ = true;
  }

  void report_progress(long long i) {
    throw_if_cancelled(cancel_);
    const std::string line = progress_line(i, summary_.pages, summary_.count);
    observer_.on_progress(progress_fraction(i, summary_.pages), line);
    // The observer may have cancelled during on_progress, in which case the line is not logged.
    throw_if_cancelled(cancel_);
    log_.log(line, "INFO");
  }

  void stop_repeating() {
    summary_.stopped_repeating = true;
    log_.log("连续 " + std::to_string(kNothingNewLimit) +
                 " 页没有新的内容，已停止获取（服务给出的条目数量不可信）",
             "WARNING");
  }

  void stop_at_limit() {
    summary_.stopped_at_limit = true;
    log_.log("本次已获取 " + std::to_string(summary_.messages) + " 条，达到单次获取的上限（" +
                 std::to_string(options_.max_items) + " 条），已停止；进度已保存，下次获取时继续",
             "WARNING");
  }

  const ServiceOptions& options_;
  const LoginSession& session_;
  StatusLog& log_;
  HarvestObserver& observer_;
  const CancelToken& cancel_;
  const PageParser& parser_;
  HarvestSummary& summary_;
  std::vector<std::string> secrets_;
  // Fingerprints from all pages so far, not just the previous one.
  std::unordered_set<std::size_t> seen_;
  int nothing_new_ = 0;                 // pages in a row without a new item
  std::atomic<bool> throttled_{false};  // a page stayed throttled: ask for no later one
  bool page_brought_new_ = false;
};

// The gravest state wins: a harvest with both throttled pages and lost items ends as throttled. A
// failed count search or the item limit counts as pages_lost, because pages may remain unread.
HarvestEnd end_of(const HarvestSummary& summary) {
  if (summary.pages_throttled > 0) return HarvestEnd::throttled;
  if (summary.pages_lost > 0 || !summary.count_complete || summary.stopped_at_limit)
    return HarvestEnd::pages_lost;
  if (summary.items_lost > 0) return HarvestEnd::items_lost;
  return HarvestEnd::complete;
}

void log_end(const HarvestSummary& summary, StatusLog& log) {
  // Tested first, as an expired login leaves the other counters as they stood when it struck.
  if (summary.end == HarvestEnd::login_expired) {
    log.log("登录已失效，已停止获取；已获取的 " + std::to_string(summary.messages) +
                " 条内容已保留，请重新登录后再试",
            "ERROR");
  } else if (summary.stopped_at_limit && summary.pages_lost == 0) {
    log.log("获取未完成：已达到单次获取的上限", "WARNING");
  } else if (summary.pages_lost == 0 && summary.items_lost == 0) {
    log.log("获取成功！", "SUCCESS");
  } else if (summary.pages_lost == 0) {
    log.log("获取完成，但有 " + std::to_string(summary.items_lost) + " 条内容未能读取", "ERROR");
  } else {
    log.log("获取完成，但有 " + std::to_string(summary.pages_lost) + " 页获取失败", "ERROR");
  }
}

// The count search, its report and the page loop; fills `summary`.
void harvest_pages(const ServiceOptions& options, const LoginSession& session, StatusLog& log,
                   HarvestObserver& observer, const CancelToken& cancel, const PageParser& parser,
                   HarvestSummary& summary) {
  // Built before the count search, so that its retry notices take the same path as those of the
  // pages.
  PageLoop loop(options, session, log, observer, cancel, parser, summary);
  const RetryReporter report = [&loop](const RetryNotice& notice) { loop.report_retry(notice); };
  throw_if_cancelled(cancel);
  observer.on_progress_text("获取空间消息数量中...");
  const MessageCount count = harvest_detail::count_search(options, session, log, cancel, report);
  throw_if_cancelled(cancel);
  // The loop relies on these values, so they are set before run and left alone after it starts.
  summary.count = count.total;
  summary.count_complete = count.complete;
  summary.requests = count.requests;
  observer.on_message_count(count.total);
  throw_if_cancelled(cancel);
  observer.on_progress_text("获取空间消息列表中...");
  // Truncated toward zero: -1 gives 0.
  summary.pages = count.total / feed_page_size;
  loop.run();
}

}  // namespace

double progress_fraction(long long i, long long pages) {
  // One page is complete at once, which also avoids dividing by zero.
  return pages == 0 ? 1.0 : static_cast<double>(i) / static_cast<double>(pages);
}

// Page 1 with 4 pages and a count of 400 reads 25.0%, page 1 of 4.
std::string progress_line(long long i, long long pages, long long count) {
  return "当前进度：" + fixed1(progress_fraction(i, pages) * 100.0) + "%  第 " + std::to_string(i) +
         " 页/共 " + std::to_string(rounded_pages(count)) + " 页";
}

// The inner try turns an expired login into a normal end, with a summary of what was read, so the
// outcome is finished. The outer one maps cancellation and other errors; on_finished is not called
// for those that strike before it.
HarvestOutcome run_harvest(const ServiceOptions& options, const LoginSession& session, StatusLog& log,
                           HarvestObserver& observer, const CancelToken& cancel, const PageParser& parser) {
  HarvestSummary summary;
  try {
    try {
      harvest_pages(options, session, log, observer, cancel, parser, summary);
      summary.end = end_of(summary);
    } catch (const LoginExpired&) {
      throw_if_cancelled(cancel);
      summary.end = HarvestEnd::login_expired;
    }
    // Last check before the end is logged and reported.
    throw_if_cancelled(cancel);
    log_end(summary, log);
    observer.on_finished(summary);
    return HarvestOutcome::finished;
  } catch (const Cancelled&) {
    return HarvestOutcome::cancelled;
  } catch (const std::exception& e) {
    // An error raised after a cancellation is reported as cancelled, without a trace or a log
    // line.
    if (cancel.cancelled()) return HarvestOutcome::cancelled;
    print_trace(options, "harvest", e.what());
    log.log(std::string("获取消息时发生错误: ") + e.what(), "ERROR");
    return HarvestOutcome::failed;
  } catch (...) {
    if (cancel.cancelled()) return HarvestOutcome::cancelled;
    log.log("获取消息时发生错误: 未知错误", "ERROR");
    return HarvestOutcome::failed;
  }
}

}  // namespace tessaly
