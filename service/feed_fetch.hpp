// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to the harvest: one feeds request, and the retry loop around it.
#include <functional>
#include <optional>
#include <string>

#include "core/cancel_token.hpp"
#include "service/harvest.hpp"
#include "service/login_session.hpp"
#include "service/service_options.hpp"

namespace tessaly::feed_fetch {

// Thrown when the token is cancelled; the harvest then reports nothing more.
struct Cancelled {};

// Thrown when the service answers that the session has ended.
struct LoginExpired {};

inline void throw_if_cancelled(const CancelToken& cancel) {
  if (cancel.cancelled()) throw Cancelled{};
}

// get_message with the reason of a missing answer kept in `error`.
std::optional<HttpResponse> request_feeds(const ServiceOptions& options, const LoginSession& session,
                                          long long start, long long count, const CancelToken& cancel,
                                          std::string* error);

// What is being fetched, for the retry notices and the traces.
struct FetchTarget {
  long long offset = 0;
  long long count = feed_page_size;
  bool probe = false;          // a count probe (else a page)
  long long page = 0;          // the page number of a page
  bool expects_items = false;  // a page inside the known count: no item is a failure
};

// A feeds answer read as text, or why it could not be used.
struct Fetched {
  std::optional<std::string> text;
  std::string error;
  bool throttled = false;  // the last failure was the throttling answer
};

using RetryReporter = std::function<void(const RetryNotice&)>;

// Asks for one page (or probe) and retries the failures that may pass,
// telling `report` before each wait. Throws LoginExpired at the "please log
// in" answer, Cancelled on cancellation; failures that will not pass (no
// session) propagate as exceptions.
Fetched fetch_feeds(const ServiceOptions& options, const LoginSession& session, const FetchTarget& target,
                    const CancelToken& cancel, long long& requests, const RetryReporter& report);

// "第 3 页" or "数量探测（偏移 5000000）": what a notice or trace is about.
std::string target_name(const FetchTarget& target);

}  // namespace tessaly::feed_fetch
