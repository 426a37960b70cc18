// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/host_failures.hpp"

#include <algorithm>

#include "service/http_client.hpp"

namespace tessaly {

namespace {

// The origin, or the address itself when it has none.
std::string host_key(const std::string& url) {
  std::string origin = url_origin(url);
  return origin.empty() ? url : origin;
}

}  // namespace

bool HostFailures::given_up(const std::string& url) const {
  std::lock_guard lock(mutex_);
  const auto it = in_a_row_.find(host_key(url));
  return it != in_a_row_.end() && it->second >= kGivenUpAfter;
}

void HostFailures::connect_failed(const std::string& url) {
  count(url, 1);
}

// Adding the full threshold reaches it in one step whatever the count was: 0 + 3 and 2 + 3 both
// satisfy the test in count().
void HostFailures::resolve_failed(const std::string& url) {
  count(url, kGivenUpAfter);
}

void HostFailures::count(const std::string& url, int failures) {
  std::lock_guard lock(mutex_);
  const std::string key = host_key(url);
  int& in_a_row = in_a_row_[key];
  const bool was_given_up = in_a_row >= kGivenUpAfter;
  in_a_row += failures;
  // Only the call that crosses the threshold records the host, so it is listed once: 2 + 1 adds
  // it, while a later 3 + 1 from a download still under way does not.
  if (!was_given_up && in_a_row >= kGivenUpAfter) given_up_.push_back(key);
}

void HostFailures::answered(const std::string& url) {
  std::lock_guard lock(mutex_);
  const auto it = in_a_row_.find(host_key(url));
  // A host already given up keeps its count, so a late answer on another thread cannot reopen it
  // and given_up() stays in step with given_up_.
  if (it != in_a_row_.end() && it->second < kGivenUpAfter) it->second = 0;
}

std::vector<std::string> HostFailures::given_up_hosts() const {
  std::lock_guard lock(mutex_);
  return given_up_;
}

}  // namespace tessaly
