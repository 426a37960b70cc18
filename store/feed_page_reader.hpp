#pragma once
// One feeds page read at a given offset, outside the count-search harvest:
// the request with the same retries as run_harvest, then the parser.
#include <string>

#include "core/cancel_token.hpp"
#include "service/harvest.hpp"
#include "service/login_session.hpp"
#include "service/service_options.hpp"

namespace tessaly {

struct FeedPageRead {
  bool ok = false;
  HarvestBatch batch;        // the page's records when ok
  bool reaches_end = false;  // fewer items than a page holds: nothing follows
  bool throttled = false;    // failed, and the last answer was the throttling one
  std::string error;         // why it failed
  long long requests = 0;    // feeds requests sent, retries included
};

// Reads the page of feed_page_size items from `offset`. Throws
// OperationCancelled when `cancel` fires.
FeedPageRead read_feed_page(const ServiceOptions& options, const LoginSession& session, long long offset,
                            const CancelToken& cancel, const PageParser& parser = {});

struct OperationCancelled {};

}  // namespace tessaly
