// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture hosts a download has given up on. A host (the origin of a
// picture's address) whose connections failed kGivenUpAfter times in a row,
// or whose name did not resolve, is given up for the rest of the download:
// its remaining pictures fail at once (and are tried again on the next run)
// instead of each waiting through its retries. Any answer from the host
// resets its count. Safe to use from several download threads at once.
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tessaly {

class HostFailures {
 public:
  static constexpr int kGivenUpAfter = 3;

  bool given_up(const std::string& url) const;
  // A failure to connect (refused, unreachable, no route).
  void connect_failed(const std::string& url);
  // The name does not resolve: given up at once.
  void resolve_failed(const std::string& url);
  void answered(const std::string& url);
  // The hosts given up, in the order they were.
  std::vector<std::string> given_up_hosts() const;

 private:
  void count(const std::string& url, int failures);

  mutable std::mutex mutex_;
  std::map<std::string, int> in_a_row_;
  std::vector<std::string> given_up_;
};

}  // namespace tessaly
