#include "service/harvest.hpp"

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "service/qr_login.hpp"
#include "service/zone_headers.hpp"

namespace tessaly {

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

std::string feeds_url(const Endpoints& endpoints) {
  return endpoints.profile_host + "/proxy/domain/" + endpoints.feeds_host +
         "/cgi-bin/feeds/feeds2_html_pav_all";
}

namespace {

// get_message with the reason of a missing answer kept for the error line.
std::optional<HttpResponse> request_feeds(const ServiceOptions& options, const LoginSession& session,
                                          long long start, long long count, const CancelToken& cancel,
                                          std::string* error) {
  const SessionCredentials credentials = session_credentials(session);
  HttpRequest request;
  request.url = feeds_url(options.endpoints);
  request.query = feeds_query(credentials.uin, start, count, credentials.g_tk);
  request.cookies.assign(credentials.cookies.begin(), credentials.cookies.end());
  request.headers = headers(options.endpoints);
  apply_limits(request, options.timeouts.feeds);
  request.cancel = cancel.flag();
  request.ca_file = options.ca_file;
  try {
    return http_get(request);
  } catch (const HttpError& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

struct Cancelled {};

void throw_if_cancelled(const CancelToken& cancel) {
  if (cancel.cancelled()) throw Cancelled{};
}

// A feeds answer read as text, or why it could not be used.
struct Fetched {
  std::optional<std::string> text;
  std::string error;
};

// Asks for one page (or probe) and retries the failures that may pass.
// Failures that will not pass (no session) propagate as exceptions.
Fetched fetch_feeds(const ServiceOptions& options, const LoginSession& session, long long start,
                    long long count, const CancelToken& cancel, long long& requests) {
  const auto& backoff = options.timeouts.retry_backoff;
  std::string problem;
  for (std::size_t attempt = 0;; ++attempt) {
    throw_if_cancelled(cancel);
    std::string transport_error;
    ++requests;
    const auto response = request_feeds(options, session, start, count, cancel, &transport_error);
    throw_if_cancelled(cancel);
    if (!response) {
      problem = transport_error.empty() ? "没有收到响应" : transport_error;
    } else if (response->status >= 500 && response->status <= 599) {
      problem = "服务返回 HTTP " + std::to_string(response->status);
    } else if (response->body.empty()) {
      problem = "服务返回了空内容";
    } else if (!is_valid_utf8(response->body)) {
      problem = "服务返回的内容不是有效的 UTF-8";
    } else if (response->body.find("使用人数过多") != std::string::npos &&
               response->body.find("f-single") == std::string::npos) {
      problem = "服务繁忙（使用人数过多）";
    } else {
      return {response->body, {}};
    }
    if (attempt >= backoff.size()) {
      if (attempt > 0) problem += "（已重试 " + std::to_string(attempt) + " 次）";
      return {std::nullopt, problem};
    }
    if (!cancel.sleep_for(backoff[attempt])) throw Cancelled{};
  }
}

long long floor_half(long long sum) {
  return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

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
  if (diff > 0.5 || (diff == 0.5 && std::fmod(lower, 2.0) != 0.0)) r = lower + 1;
  return static_cast<long long>(r);
}

MessageCount count_search(const ServiceOptions& options, const LoginSession& session, StatusLog& log,
                          const CancelToken& cancel) {
  MessageCount result;
  long long lower = 0, upper = count_search_upper;
  long long total = upper / 2;
  try {
    while (lower <= upper) {
      const Fetched probe = fetch_feeds(options, session, total, count_probe_size, cancel, result.requests);
      if (!probe.text) throw std::runtime_error(probe.error);
      ++result.probes;
      if (probe.text->find("img") != std::string::npos) {
        lower = total + 1;
      } else {
        log.log(*probe.text, "INFO");
        upper = total - 1;
      }
      total = floor_half(lower + upper);
      log.log("获取消息列表数量中... 当前 - Total: " + std::to_string(total), "INFO");
    }
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    print_trace(options, "get_message_count", e.what());
    if (options.is_debug) log.log(e.what(), "ERROR");
    result.complete = false;
  }
  result.total = total;
  return result;
}

// One page's download, with what it cost and how it failed.
struct PageFetch {
  Fetched fetched;
  long long requests = 0;
  std::exception_ptr failure;
};

// Downloads pages 0..last in order on a thread of its own, one request at a
// time, keeping at most `depth` finished pages that have not been taken yet.
// The next request goes out as soon as the previous answer is in, whatever
// the page loop is doing.
class ReadAhead {
 public:
  ReadAhead(std::function<PageFetch(long long)> fetch, long long last, std::size_t depth,
            const CancelToken& cancel)
      : fetch_(std::move(fetch)), last_(last), depth_(depth), cancel_(cancel), thread_([this] { run(); }) {}

  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The next page, in order; waits for it.
  PageFetch take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty(); });
    PageFetch page = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return page;
  }

 private:
  void run() {
    for (long long i = 0; i <= last_; ++i) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || ready_.size() < depth_; });
        if (stopping_) return;
      }
      PageFetch page = fetch_(i);
      {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(page));
      }
      changed_.notify_all();
      if (cancel_.cancelled()) return;  // the page just handed over carries the cancellation
    }
  }

  std::function<PageFetch(long long)> fetch_;
  long long last_;
  std::size_t depth_;
  CancelToken cancel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PageFetch> ready_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

std::optional<HttpResponse> get_message(const ServiceOptions& options, const LoginSession& session,
                                        long long start, long long count, const CancelToken& cancel) {
  return request_feeds(options, session, start, count, cancel, nullptr);
}

MessageCount get_message_count(const ServiceOptions& options, const LoginSession& session, StatusLog& log,
                               const CancelToken& cancel) {
  try {
    return count_search(options, session, log, cancel);
  } catch (const Cancelled&) {
    MessageCount result;
    result.complete = false;
    return result;
  }
}

double progress_fraction(long long i, long long pages) {
  return pages == 0 ? 1.0 : static_cast<double>(i) / static_cast<double>(pages);
}

std::string progress_line(long long i, long long pages, long long count) {
  return "当前进度：" + fixed1(progress_fraction(i, pages) * 100.0) + "%  第 " + std::to_string(i) +
         " 页/共 " + std::to_string(rounded_pages(count)) + " 页";
}

HarvestOutcome run_harvest(const ServiceOptions& options, const LoginSession& session, StatusLog& log,
                           HarvestObserver& observer, const CancelToken& cancel, const PageParser& parser) {
  HarvestSummary summary;
  try {
    throw_if_cancelled(cancel);
    observer.on_progress_text("获取空间消息数量中...");
    const MessageCount count = count_search(options, session, log, cancel);
    throw_if_cancelled(cancel);
    summary.count = count.total;
    summary.count_complete = count.complete;
    summary.requests = count.requests;
    observer.on_message_count(count.total);
    throw_if_cancelled(cancel);
    observer.on_progress_text("获取空间消息列表中...");

    // Truncated toward zero: -1 gives 0.
    summary.pages = count.total / feed_page_size;

    // When the loop's end is known, the pages are downloaded ahead while the
    // loop parses, and taken strictly in page order. After a failed count
    // search the loop stops at the first page without items, so it fetches
    // one page at a time.
    const auto fetch_page = [&options, &session, &cancel](long long i) {
      PageFetch f;
      try {
        f.fetched = fetch_feeds(options, session, i * feed_page_size, feed_page_size, cancel, f.requests);
      } catch (...) {
        f.failure = std::current_exception();
      }
      return f;
    };
    std::unique_ptr<ReadAhead> read_ahead;
    if (summary.count_complete && summary.pages > 0)
      read_ahead = std::make_unique<ReadAhead>(fetch_page, summary.pages, 2, cancel);

    for (long long i = 0; i <= summary.pages; ++i) {
      throw_if_cancelled(cancel);
      HarvestBatch batch;
      batch.page = i;
      batch.offset = i * feed_page_size;
      bool has_item = false;
      PageFetch current = read_ahead ? read_ahead->take() : fetch_page(i);
      summary.requests += current.requests;
      try {
        if (current.failure) std::rethrow_exception(current.failure);
        const Fetched& page = current.fetched;
        if (!page.text) throw std::runtime_error("第 " + std::to_string(i) + " 页：" + page.error);
        const std::string html = process_old_html(*page.text);
        if (options.is_debug) log.log(html, "DEBUG");
        if (html.find("li") == std::string::npos) {
          ++summary.pages_empty;
          if (!summary.count_complete) break;
          continue;
        }
        ItemSink sink;
        sink.on_friend = [&](UserPtr user) { batch.friends.push_back(std::move(user)); };
        sink.on_item = [&](FeedItem item) {
          batch.messages.push_back(item.message);
          batch.items.push_back(std::move(item));
        };
        sink.on_message = [&](MessagePtr message) {  // a parser that reads only the list record
          batch.items.push_back(FeedItem{message, {}, {}, {}, {}});
          batch.messages.push_back(std::move(message));
        };
        std::exception_ptr parse_failure;
        try {
          if (parser) {
            parser(html, options.endpoints, sink);
          } else {
            extract_items(html, options.endpoints, sink);
          }
        } catch (...) {
          parse_failure = std::current_exception();
        }
        has_item = !batch.messages.empty();
        summary.messages += static_cast<long long>(batch.messages.size());
        summary.friends += static_cast<long long>(batch.friends.size());
        throw_if_cancelled(cancel);
        if (!batch.messages.empty() || !batch.friends.empty()) {
          observer.on_batch(std::move(batch));
        }
        if (parse_failure) std::rethrow_exception(parse_failure);
        if (!has_item) {
          ++summary.pages_empty;
          if (!summary.count_complete) break;
        } else {
          ++summary.pages_read;
        }
        throw_if_cancelled(cancel);
        const std::string line = progress_line(i, summary.pages, count.total);
        observer.on_progress(progress_fraction(i, summary.pages), line);
        throw_if_cancelled(cancel);
        log.log(line, "INFO");
      } catch (const Cancelled&) {
        throw;
      } catch (const std::exception& e) {
        throw_if_cancelled(cancel);
        print_trace(options, "create_card_list_view", e.what());
        log.log(std::string("处理消息时发生错误: ") + e.what(), "ERROR");
        ++summary.pages_lost;
        if (!summary.count_complete && !has_item) break;
      }
    }

    throw_if_cancelled(cancel);
    if (summary.pages_lost == 0) {
      log.log("获取成功！", "SUCCESS");
    } else {
      log.log("获取完成，但有 " + std::to_string(summary.pages_lost) + " 页获取失败", "ERROR");
    }
    observer.on_finished(summary);
    return HarvestOutcome::finished;
  } catch (const Cancelled&) {
    return HarvestOutcome::cancelled;
  } catch (const std::exception& e) {
    if (cancel.cancelled()) return HarvestOutcome::cancelled;
    print_trace(options, "create_card_list_view", e.what());
    log.log(std::string("获取消息时发生错误: ") + e.what(), "ERROR");
    return HarvestOutcome::failed;
  } catch (...) {
    if (cancel.cancelled()) return HarvestOutcome::cancelled;
    log.log("获取消息时发生错误: 未知错误", "ERROR");
    return HarvestOutcome::failed;
  }
}

}  // namespace tessaly
