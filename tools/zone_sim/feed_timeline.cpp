// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zone_sim/feed_timeline.hpp"

#include <algorithm>
#include <vector>

#include "tools/zone_sim/random.hpp"

namespace tessaly::sim {

// Generates every item the feed will ever hold once, escapes each, and then builds each login's
// version by picking indexes into that fixed list. With size 10, grow 2 and logins 3 there are 16
// items: the first login sees 6 to 15, and later changes add 4 and 5, then 2 and 3, then 0 and 1.
// The version for the first login is kept and shared.
FeedTimeline::FeedTimeline(const FeedOptions& options, std::size_t size, const FeedChanges& changes)
    : changes_(changes), seed_(options.seed) {
  FeedOptions all = options;
  all.size = size + changes.grow * static_cast<std::size_t>(std::max(0, changes.logins));
  all_ = generate_feed(all);
  escaped_.reserve(all_.items.size());
  for (const auto& item : all_.items) {
    escaped_.push_back(escape_item_html(item.html));
    fields_.push_back(entry_fields(item));
  }
  first_ = version_at(1);
}

std::shared_ptr<const FeedVersion> FeedTimeline::at_login(int k) const {
  const bool changes = changes_.logins > 0 && (changes_.grow > 0 || changes_.remove > 0);
  return k <= 1 || !changes ? first_ : version_at(k);
}

std::shared_ptr<const FeedVersion> FeedTimeline::version_at(int k) const {
  const std::size_t g = changes_.grow;
  const auto last = static_cast<std::size_t>(std::max(0, changes_.logins));
  // Logins past the last change see the same feed as that change left.
  const auto changes = static_cast<std::size_t>(std::clamp(k - 1, 0, std::max(0, changes_.logins)));
  // Indexes into all_ of what the login sees, newest first: the first login
  // sees all but the g * last newest items.
  std::vector<std::size_t> shown;
  for (std::size_t i = g * last; i < all_.items.size(); ++i) shown.push_back(i);
  // Change j: some items gone, then g new ones at the top.
  for (std::size_t j = 1; j <= changes; ++j) {
    // Each change has its own seed and is replayed from the first, so a later login repeats
    // exactly the removals earlier ones saw.
    Random random(seed_ * 0x2545F4914F6CDD1Dull + j);
    // Removal precedes insertion, so items new in this change survive it.
    for (std::size_t r = 0; r < changes_.remove && !shown.empty(); ++r)
      shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(random.below(shown.size())));
    std::vector<std::size_t> fresh;
    for (std::size_t i = g * (last - j); i < g * (last - j + 1); ++i) fresh.push_back(i);
    shown.insert(shown.begin(), fresh.begin(), fresh.end());
  }
  auto version = std::make_shared<FeedVersion>();
  version->feed.friends = all_.friends;
  version->feed.items.reserve(shown.size());
  version->escaped.reserve(shown.size());
  for (const std::size_t i : shown) {
    version->feed.items.push_back(all_.items[i]);
    version->escaped.push_back(escaped_[i]);
    version->fields.push_back(fields_[i]);
  }
  return version;
}

}  // namespace tessaly::sim
