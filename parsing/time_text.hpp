// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The feed's human-readable time texts -> date-times.
#include <optional>
#include <string>
#include <string_view>

#include "core/datetime.hpp"

namespace tessaly {

// Reads one time text the way the feed shows it. Plain spaces (U+0020) are
// removed first; then these forms are understood ("H" and "M", "D" are one or
// two digits, ":" may also be the full-width "：", ":SS" is optional):
//   "今天 H:MM", "昨天 H:MM", "前天 H:MM"        that day at that time
//   "今天", "昨天", "前天"                        now, moved back 0, 1 or 2 days
//   "M月D日 H:MM", "M月D日" ("号" for "日")       in the current year
//   "YYYY年M月D日 H:MM", "YYYY年M月D日"
//   "YYYY-MM-DD H:MM", "YYYY/MM/DD", ...          numeric dates
//   "MM-DD H:MM", "MM-DD"                         in the current year
//   "H:MM"                                        today at that time
//   "刚刚"                                        now
//   "N秒前", "N分钟前", "N小时前", "N天前"        now minus that much
// No text stands for a moment after "now": a date without its year that
// would lie after now is last year's, a bare clock time later than now is
// yesterday's, and anything else later than now is now.
// A date without a time is midnight. An impossible date or time (2月30日,
// 25:00) is not understood. What is not understood is tried once more with
// the current year and "年" in front; failing that, the result is the current
// date-time with its sub-second part. `clock` supplies "now".
DateTime parse_time_strings(const std::string& text, Clock clock = &local_now);

// parse_time_strings without its last fallback: nothing when neither reading
// understands the text.
std::optional<DateTime> read_time_strings(const std::string& text, Clock clock = &local_now);

// One attempt of the reader above on a text without spaces, without the retry
// and the fallback; nothing when the text is not understood.
std::optional<DateTime> read_time_text(std::string_view text, Clock clock = &local_now);

}  // namespace tessaly
