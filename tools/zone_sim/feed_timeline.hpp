// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A feed that changes between logins. The generator makes the newest items
// up front; the first login sees the feed without them, and every later login
// (up to FeedChanges::logins of them) sees `grow` more of them at the top and
// has lost `remove` of the items it saw before.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/zone_sim/feed_generator.hpp"

namespace tessaly::sim {

struct FeedChanges {
  std::size_t grow = 0;    // new items at the top, per login after the first
  std::size_t remove = 0;  // items deleted, per login after the first
  int logins = 8;          // how many logins after the first bring changes
};

// One login's feed, with its items escaped for the answers.
struct FeedVersion {
  Feed feed;
  std::vector<std::string> escaped;  // escape_item_html of each item, in order
  std::vector<std::string> fields;   // entry_fields of each item, in order
};

class FeedTimeline {
 public:
  // `size` is the feed of the first login; the options' size is ignored.
  FeedTimeline(const FeedOptions& options, std::size_t size, const FeedChanges& changes);

  // The feed the k-th login sees (k from 1; 0 counts as 1). Deterministic.
  std::shared_ptr<const FeedVersion> at_login(int k) const;

  // Every item ever generated, newest first.
  const Feed& all() const { return all_; }

 private:
  std::shared_ptr<const FeedVersion> version_at(int k) const;

  Feed all_;
  std::vector<std::string> escaped_;
  std::vector<std::string> fields_;
  FeedChanges changes_;
  std::uint64_t seed_;
  std::shared_ptr<const FeedVersion> first_;  // the first login's feed
};

}  // namespace tessaly::sim
