// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One feeds page read at a given offset, outside the count-search harvest:
// the request with the harvest's retries (service/feed_fetch.hpp), then the
// parser.
#include <string>

#include "core/cancel_token.hpp"
#include "service/feed_fetch.hpp"
#include "service/harvest.hpp"

namespace tessaly {

struct FeedPageRead {
  bool ok = false;
  HarvestBatch batch;        // the page's records when ok
  bool reaches_end = false;  // fewer items than a page holds: nothing follows
  bool throttled = false;    // failed, and the last answer was the throttling one
  std::string error;         // why it failed
  long long requests = 0;    // feeds requests sent, retries included
  long long records = 0;     // the item records the answer held
  long long items_lost = 0;  // of those, the ones that could not be read
  std::string lost_line;     // the error line that names them, when there are any
};

// Reads the page of feed_page_size items from `offset`. Throws
// feed_fetch::Cancelled when `cancel` fires and feed_fetch::LoginExpired at
// the service's "please log in" answer.
FeedPageRead read_feed_page(const ServiceOptions& options, const LoginSession& session, long long offset,
                            const CancelToken& cancel, const feed_fetch::RetryReporter& report);

}  // namespace tessaly
