// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When two readings of the feed are the same item.
//
// Where both readings carry the service's id (the answer's key, or
// data-tid), they are one item exactly when the ids are equal: no time
// window, no text. Otherwise the rule below decides (a stored item with an
// id still meets a reading without one, and the reverse).
//
// Identity rule: two readings are one item when
//  1. they have the same author uin, the same text (line breaks included)
//     and the same pictures in the same order (folded into identity_key), and
//  2. the time windows of their post times overlap.
// A reading's window is the span in which the post time must lie given how
// the page wrote it: "今天 12:30" pins the minute, "3分钟前" is "now minus
// three minutes" as the harvest computed it, off by up to a minute plus the
// page's age, "2小时前" is off by up to an hour, "5月3日" only names the day.
// So the same post read once as "3分钟前" and later as "今天 12:30" is one
// item, while two posts with the same text on different days (or hours apart
// when both are exact) stay two. Within one page two readings are never one
// item: a page lists each item once.
// When an item is read again, the newest reading's comment block, state
// label and author name replace the stored ones, and its time replaces the
// stored time unless its window is wider (a relative text never overrides
// an exact one).
// A reading without a time has a window without bounds. Its stored twin is
// looked for among the items stored without a time and among those stored
// near the other readings of its page (the feed is in time order); a page
// with no time at all finds only items stored without a time.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.hpp"

namespace tessaly {

// Microseconds since the epoch of the local clock.
std::int64_t to_micros(const DateTime& t);
DateTime from_micros(std::int64_t micros);

struct TimeWindow {
  std::int64_t low = 0;   // microseconds, inclusive
  std::int64_t high = 0;  // microseconds, inclusive

  bool overlaps(const TimeWindow& other) const { return low <= other.high && other.low <= high; }
  // A window without bounds is the widest there is (its width would not fit).
  std::int64_t width() const {
    constexpr std::int64_t widest = std::numeric_limits<std::int64_t>::max();
    if (low < 0 && high > widest + low) return widest;
    return high - low;
  }
};

// The window of a post time read from `time_text`. Without a time at all the
// window is unbounded.
TimeWindow reading_window(std::string_view time_text, const std::optional<DateTime>& time);

// How far a post time may lie from either edge of the window of a reading
// with a time.
std::int64_t max_window_spread();

// A stable 64-bit hash of what identifies an item apart from its time.
std::int64_t identity_key(std::string_view author_uin, std::string_view text,
                          const std::vector<std::string>& pictures);

}  // namespace tessaly
