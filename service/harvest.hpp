// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The feed harvest: find the offset of the last feed item by binary search,
// fetch the feed in pages of 100, parse each page and hand its records to an
// observer. The runner never touches ContentState: the front end appends each
// batch (the window on its own thread) and runs the end step (cleanup,
// unlocking the tabs, the dashboard) when on_finished arrives.
//
// Mended behaviour, compared with a plain page loop:
//  - a feeds request that fails in a way that may pass (no answer, time-out,
//    HTTP 5xx, an empty body, a body that is not UTF-8, or the throttling
//    answer: "使用人数过多" and no feed item) is tried again after each wait of
//    Timeouts::retry_backoff; only a page that still fails is reported with
//    "处理消息时发生错误: {e}" and skipped; count probes are retried alike;
//  - a page inside the known count that holds no feed item (a body cut off,
//    a refused redirect, an item-less answer) is a failed page like the
//    others, and so is a page the parser could not read whole;
//  - the service's "please log in" answer stops the harvest at once with an
//    "ERROR" line saying that the login has expired; what was read is kept
//    and handed over (on_finished, end login_expired);
//  - a harvest that lost pages ends with "获取完成，但有 {k} 页获取失败" at
//    "ERROR"; "获取成功！" only when every page was read;
//  - when several pages in a row bring nothing new (items already read, or
//    no item at all), the page loop stops with a "WARNING": the count the
//    service gave cannot be right (a feed where every probe finds "img");
//  - text from the service reaches the log only made harmless (escaped,
//    cut, cookie values blanked out: see safe_text.hpp);
//  - after a failed count search the page loop ends at the first page that
//    yields no feed item (empty or lost) instead of walking the estimate;
//  - with a count below 100 the single page reports 100.0%;
//  - a page that still meets the throttling answer after its retries ends
//    the loop there: no later page is asked for (each refusal would deepen
//    the throttling), and an archive's harvest goes on from that page later;
//  - the loop stops with a "WARNING" once it has read options.max_items
//    items, so that a feed without end cannot take unbounded time and memory;
//  - cancelling the token stops the search and the loop within one request's
//    time limit (in practice a few tens of milliseconds); after that the
//    runner starts no further observer call and logs nothing.
//
// When the count search succeeded, the pages are downloaded ahead on a helper
// thread (at most two finished pages waiting) while the calling thread parses,
// so the parsing hides behind the service's latency; there is never more than
// one request in flight, and pages are still handed over strictly in order on
// the calling thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/status_log.hpp"
#include "model/feed_item.hpp"
#include "model/records.hpp"
#include "parsing/feed_page.hpp"
#include "core/cancel_token.hpp"
#include "service/http_client.hpp"
#include "service/login_session.hpp"
#include "service/service_options.hpp"

namespace tessaly {

inline constexpr long long feed_page_size = 100;
inline constexpr long long count_probe_size = 10;
inline constexpr long long count_search_upper = 10000000;

// The feeds request parameters, in the service's order (g_tk twice).
KeyValues feeds_query(const std::string& uin, long long offset, long long count, std::int64_t g_tk);

// The feeds URL without its query.
std::string feeds_url(const Endpoints& endpoints);

// One feeds request for `count` items from `start`, with the session's
// cookies, the browser header set and the limits of Timeouts::feeds.
// Returns the response whatever its HTTP status; nullopt (the no-response
// marker) when the request itself failed. A missing session, `p_skey` or
// `uin` throws instead.
std::optional<HttpResponse> get_message(const ServiceOptions& options, const LoginSession& session,
                                        long long start, long long count, const CancelToken& cancel = {});

struct MessageCount {
  // The offset of the last feed item (-1 for an empty feed); after a failure,
  // the offset of the probe that failed.
  long long total = -1;
  bool complete = true;    // false when a probe failed after its retries
  int probes = 0;          // probes that reached a decision
  long long requests = 0;  // feeds requests sent, retries included
};

// The binary search between 0 and ten million with probes of 10 items. Logs
// each probe body without "img" and "获取消息列表数量中... 当前 - Total: {total}"
// at "INFO". On a failure it prints the trace, logs the message at "ERROR"
// only when options.is_debug, and returns the current total.
MessageCount get_message_count(const ServiceOptions& options, const LoginSession& session, StatusLog& log,
                               const CancelToken& cancel = {});

// The client storage key under which the count is kept.
inline std::string message_count_key(const std::string& uin) {
  return uin + "_message_count";
}

// "当前进度：{p}%  第 {i} 页/共 {n} 页": p = 100 * i / pages with one decimal
// (100.0 when pages is 0), n = count / 100 rounded half to even.
std::string progress_line(long long i, long long pages, long long count);
double progress_fraction(long long i, long long pages);

// One page's records, in document order.
struct HarvestBatch {
  long long page = 0;    // i
  long long offset = 0;  // i * 100
  std::vector<MessagePtr> messages;
  // Parallel to `messages` (items[k].message == messages[k]): what the
  // archive keeps of each item beside its list record.
  std::vector<FeedItem> items;
  std::vector<UserPtr> friends;  // every author met on the page, in order
};

// How a harvest that reached on_finished ended; the first that applies.
enum class HarvestEnd {
  complete,       // every page was read
  login_expired,  // the service asked for a new login; the pages before were kept
  throttled,      // pages were lost to the service's throttling answer
  pages_lost,     // pages were lost for other reasons, or the feed's size is unknown
  items_lost,     // every page was read, but items they held could not be read
};

struct HarvestSummary {
  HarvestEnd end = HarvestEnd::complete;
  long long count = -1;  // result of the count search
  bool count_complete = true;
  long long pages = 0;             // count / 100; the loop runs pages + 1 passes at most
  long long pages_read = 0;        // pages whose items were all handed over
  long long pages_empty = 0;       // pages without any feed item
  long long pages_lost = 0;        // pages that failed after their retries, or failed to parse
  long long pages_throttled = 0;   // of pages_lost, those whose last answer was the throttling one
  long long items_lost = 0;        // items that pages held but that could not be read
  bool stopped_repeating = false;  // the loop stopped because pages brought nothing new
  bool stopped_at_limit = false;   // the loop stopped at ServiceOptions::max_items
  long long messages = 0;
  long long friends = 0;
  long long requests = 0;  // feeds requests sent, probes and retries included
};

// A failed page or count probe about to be asked for again.
struct RetryNotice {
  std::string what;  // "第 3 页" or "数量探测（偏移 5000000）"
  bool probe = false;
  long long page = 0;
  long long offset = 0;
  int retry = 1;    // the retry about to be made, from 1
  int retries = 3;  // the retries there will be at most
  std::chrono::milliseconds wait{0};
  std::string reason;  // why the last attempt failed
};

// "第 3 页获取失败，5 秒后重试（第 2/3 次）": the line shown while waiting.
std::string retry_text(const RetryNotice& notice);

// Called on the harvest's thread, in this order: progress text, message
// count, progress text, then per page a batch followed by its progress, and
// finally on_finished; on_retry comes before each wait of a retry. An exception from on_batch or on_progress
// fails that page ("处理消息时发生错误: {e}"); one from the other callbacks ends the harvest with
// "获取消息时发生错误: {e}".
class HarvestObserver {
 public:
  virtual ~HarvestObserver() = default;
  // "获取空间消息数量中..." and then "获取空间消息列表中...".
  virtual void on_progress_text(const std::string& /*text*/) {}
  // The count search's result, to keep under message_count_key(uin).
  virtual void on_message_count(long long /*count*/) {}
  // One page's records (also a partial page whose parsing failed midway).
  // By value, so that an observer can keep the records without a copy.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  virtual void on_batch(HarvestBatch /*batch*/) {}
  // After each parsed page: the fraction for the progress bar and taskbar,
  // and the line that is also logged at "INFO".
  virtual void on_progress(double /*fraction*/, const std::string& /*line*/) {}
  // Before the wait ahead of a retry (the notice is also logged at "WARNING").
  virtual void on_retry(const RetryNotice& /*notice*/) {}
  // After the final line ("获取成功！" or the lost-pages line) is logged: the
  // front end empties the login page, runs clean_content, unlocks the tabs
  // and shows the dashboard.
  virtual void on_finished(const HarvestSummary& /*summary*/) {}
};

// Turns one page's HTML into records; the default is extract_items.
using PageParser =
    std::function<void(const std::string& html, const Endpoints& endpoints, const ItemSink& sink)>;

enum class HarvestOutcome {
  finished,   // on_finished was called
  failed,     // a failure outside the page guard; logged, no on_finished
  cancelled,  // the token was cancelled; nothing more was reported
};

// The whole harvest, on the calling thread.
HarvestOutcome run_harvest(const ServiceOptions& options, const LoginSession& session, StatusLog& log,
                           HarvestObserver& observer, const CancelToken& cancel = {},
                           const PageParser& parser = {});

}  // namespace tessaly
