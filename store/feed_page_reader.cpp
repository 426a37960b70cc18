/*
 * Fetches one page of the feed and turns it into a batch of records. Each answer is first judged
 * by problem_with; an unusable one is asked for again after the next backoff wait, until the waits
 * run out. A usable one goes once through the given parser, or extract_items when there is none.
 * Failures come back in the result's error text, while cancellation is thrown.
 */
#include "store/feed_page_reader.hpp"

#include "parsing/feed_page.hpp"

namespace tessaly {

namespace {

// The phrase alone is not enough, since a post may quote it; a body that also contains f-single is
// taken as a real page.
bool is_throttling_answer(const std::string& body) {
  return body.find("使用人数过多") != std::string::npos && body.find("f-single") == std::string::npos;
}

// Why a response cannot be used, or empty when it can.
std::string problem_with(const std::optional<HttpResponse>& response) {
  if (!response) return "没有收到响应";
  if (response->status >= 500 && response->status <= 599)
    return "服务返回 HTTP " + std::to_string(response->status);
  if (response->body.empty()) return "服务返回了空内容";
  if (!is_valid_utf8(response->body)) return "服务返回的内容不是有效的 UTF-8";
  if (is_throttling_answer(response->body)) return "服务繁忙（使用人数过多）";
  return {};
}

void parse_into(const std::string& text, const ServiceOptions& options, const PageParser& parser,
                FeedPageRead& read) {
  const std::string html = process_old_html(text);
  if (html.find("li") == std::string::npos) return;  // an empty page
  HarvestBatch& batch = read.batch;
  ItemSink sink;
  sink.on_friend = [&batch](UserPtr user) { batch.friends.push_back(std::move(user)); };
  sink.on_item = [&batch](FeedItem item) {
    // The message is copied out before the item is moved away on the next line.
    batch.messages.push_back(item.message);
    batch.items.push_back(std::move(item));
  };
  sink.on_message = [&batch](MessagePtr message) {
    batch.items.push_back(FeedItem{message, {}, {}, {}, {}});
    batch.messages.push_back(std::move(message));
  };
  if (parser) {
    parser(html, options.endpoints, sink);
  } else {
    extract_items(html, options.endpoints, sink);
  }
}

}  // namespace

FeedPageRead read_feed_page(const ServiceOptions& options, const LoginSession& session, long long offset,
                            const CancelToken& cancel, const PageParser& parser) {
  FeedPageRead read;
  read.batch.offset = offset;
  read.batch.page = offset / feed_page_size;
  const auto& backoff = options.timeouts.retry_backoff;
  for (std::size_t attempt = 0;; ++attempt) {
    if (cancel.cancelled()) throw OperationCancelled{};
    ++read.requests;
    const auto response = get_message(options, session, offset, feed_page_size, cancel);
    // Asked again before the answer is judged, so that a cancel during the request is not taken
    // for a failed page.
    if (cancel.cancelled()) throw OperationCancelled{};
    const std::string problem = problem_with(response);
    if (problem.empty()) {
      try {
        parse_into(response->body, options, parser, read);
      } catch (const std::exception& e) {
        // A parser error is not retried. The batch may already hold records from before the throw,
        // so it counts only when ok is set.
        read.error = "第 " + std::to_string(read.batch.page) + " 页：" + e.what();
        return read;
      }
      read.ok = true;
      read.reaches_end = static_cast<long long>(read.batch.messages.size()) < feed_page_size;
      return read;
    }
    read.throttled = response && is_throttling_answer(response->body);
    // With 3 backoff waits, attempts 0 to 2 each end in a wait and attempt 3 gives up: 4 requests
    // in all.
    if (attempt >= backoff.size()) {
      read.error = "第 " + std::to_string(read.batch.page) + " 页：" + problem;
      return read;
    }
    if (!cancel.sleep_for(backoff[attempt])) throw OperationCancelled{};
  }
}

}  // namespace tessaly
