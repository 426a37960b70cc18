// SPDX-License-Identifier: GPL-3.0-or-later
// The count search: a binary search for the offset of the last feed item.
#include <stdexcept>

#include "service/feed_fetch.hpp"
#include "service/harvest.hpp"
#include "service/harvest_detail.hpp"
#include "service/safe_text.hpp"

namespace tessaly {

namespace {

long long floor_half(long long sum) {
  return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

}  // namespace

namespace harvest_detail {

MessageCount count_search(const ServiceOptions& options, const LoginSession& session, StatusLog& log,
                          const CancelToken& cancel, const feed_fetch::RetryReporter& report) {
  using namespace feed_fetch;
  MessageCount result;
  long long lower = 0, upper = count_search_upper;
  long long total = upper / 2;
  const std::vector<std::string> secrets = session_secrets(session);
  FetchTarget target;
  target.probe = true;
  target.count = count_probe_size;
  try {
    while (lower <= upper) {
      target.offset = total;
      const Fetched probe = fetch_feeds(options, session, target, cancel, result.requests, report);
      if (!probe.text) throw std::runtime_error(target_name(target) + "：" + probe.error);
      ++result.probes;
      if (probe.text->find("img") != std::string::npos) {
        lower = total + 1;
      } else {
        // The service's raw answer helps only when tracing a fault: at DEBUG
        // with the debug switch, made harmless for a terminal and a log.
        if (options.is_debug) log.log(printable_excerpt(without_secrets(*probe.text, secrets)), "DEBUG");
        upper = total - 1;
      }
      total = floor_half(lower + upper);
      log.log("获取消息列表数量中... 当前 - Total: " + std::to_string(total), "INFO");
    }
  } catch (const Cancelled&) {
    throw;
  } catch (const LoginExpired&) {
    throw;
  } catch (const std::exception& e) {
    print_trace(options, "get_message_count", e.what());
    if (options.is_debug) log.log(e.what(), "ERROR");
    result.complete = false;
  }
  result.total = total;
  return result;
}

}  // namespace harvest_detail

MessageCount get_message_count(const ServiceOptions& options, const LoginSession& session, StatusLog& log,
                               const CancelToken& cancel) {
  try {
    return harvest_detail::count_search(options, session, log, cancel, {});
  } catch (const feed_fetch::Cancelled&) {
  } catch (const feed_fetch::LoginExpired&) {
  }
  MessageCount result;
  result.complete = false;
  return result;
}

}  // namespace tessaly
