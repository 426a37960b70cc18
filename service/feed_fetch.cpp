// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/feed_fetch.hpp"

#include "service/feed_answer.hpp"
#include "service/qr_login.hpp"
#include "service/zone_headers.hpp"

namespace tessaly::feed_fetch {

// Sends feeds requests and repeats those that fail. request_feeds makes one request and turns an
// HttpError into nullopt with a reason; problem_of judges the answer; fetch_feeds joins them in a
// loop that reports and waits between attempts. A bad answer comes back as a Fetched without text,
// while cancellation and an expired login leave as exceptions.
std::optional<HttpResponse> request_feeds(const ServiceOptions& options, const LoginSession& session,
                                          long long start, long long count, const CancelToken& cancel,
                                          std::string* error) {
  // Outside the try: what this throws reaches the caller instead of counting as a missing answer.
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

std::string target_name(const FetchTarget& target) {
  if (target.probe) return "数量探测（偏移 " + std::to_string(target.offset) + "）";
  return "第 " + std::to_string(target.page) + " 页";
}

namespace {

// Why an answer cannot be used (empty when it can); throws LoginExpired.
std::string problem_of(const std::optional<HttpResponse>& response, const std::string& transport_error,
                       const FetchTarget& target, bool& throttled) {
  throttled = false;
  if (!response) return transport_error.empty() ? "没有收到响应" : transport_error;
  // Other statuses, such as 404, are judged by their body.
  if (response->status >= 500 && response->status <= 599)
    return "服务返回 HTTP " + std::to_string(response->status);
  switch (classify_feed_answer(response->body)) {
    case FeedAnswer::empty:
      return "服务返回了空内容";
    case FeedAnswer::not_utf8:
      return "服务返回的内容不是有效的 UTF-8";
    case FeedAnswer::throttled:
      throttled = true;
      return "服务繁忙（使用人数过多）";
    case FeedAnswer::login_expired:
      // Thrown rather than returned, as trying again would not bring the session back.
      throw LoginExpired{};
    case FeedAnswer::usable:
      break;
  }
  // Text without items is a failure only where the count promises some.
  if (target.expects_items && !holds_feed_item(response->body)) return "服务返回的页面中没有任何条目";
  return {};
}

}  // namespace

Fetched fetch_feeds(const ServiceOptions& options, const LoginSession& session, const FetchTarget& target,
                    const CancelToken& cancel, long long& requests, const RetryReporter& report) {
  const auto& backoff = options.timeouts.retry_backoff;
  // One attempt more than there are waits: three backoff entries allow four requests.
  for (std::size_t attempt = 0;; ++attempt) {
    throw_if_cancelled(cancel);
    std::string transport_error;
    // Counted before sending, so requests that fail are included.
    ++requests;
    auto response = request_feeds(options, session, target.offset, target.count, cancel, &transport_error);
    // A cancelled request also looks like a transport error; checking first keeps it from being
    // retried or reported.
    throw_if_cancelled(cancel);
    bool throttled = false;
    std::string problem = problem_of(response, transport_error, target, throttled);
    if (problem.empty()) return {std::move(response->body), {}, false};
    // The waits are used up, so the last problem is returned and throttled tells whether it was
    // the busy answer.
    if (attempt >= backoff.size()) {
      if (attempt > 0) problem += "（已重试 " + std::to_string(attempt) + " 次）";
      return {std::nullopt, problem, throttled};
    }
    if (report) {
      RetryNotice notice;
      notice.what = target_name(target);
      notice.probe = target.probe;
      notice.page = target.page;
      notice.offset = target.offset;
      // Counted from 1 for the reader, while attempt starts at 0.
      notice.retry = static_cast<int>(attempt) + 1;
      notice.retries = static_cast<int>(backoff.size());
      notice.wait = backoff[attempt];
      notice.reason = problem;
      report(notice);
    }
    // A wait cut short means the token was cancelled.
    if (!cancel.sleep_for(backoff[attempt])) throw Cancelled{};
  }
}

}  // namespace tessaly::feed_fetch
