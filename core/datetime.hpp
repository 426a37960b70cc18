// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Local date-times without a time zone, to the microsecond, and their text forms.
#include <chrono>
#include <string>

namespace tessaly {

using DateTime = std::chrono::local_time<std::chrono::microseconds>;

// Builds a date-time from its parts; the parts are not validated here.
DateTime make_datetime(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0,
                       int microsecond = 0);

// True when the calendar date exists and the clock time is within a day.
bool is_valid_datetime(int year, unsigned month, unsigned day, int hour, int minute, int second);

// "%Y-%m-%d %H:%M:%S", followed by a point and six digits only when the
// sub-second part is not zero. Used wherever a time is shown or written as text.
std::string format_datetime(const DateTime& t);

// "%Y-%m-%d %H:%M:%S" without any fraction.
std::string format_datetime_seconds(const DateTime& t);

// Appends format_datetime (with_fraction) or format_datetime_seconds to
// `out`; the exports write their times this way without a string per time.
void append_datetime(std::string& out, const DateTime& t, bool with_fraction);

// The current local date-time with its sub-second part.
DateTime local_now();

// The local date-time of a moment given as Unix seconds, and back (the
// service's exact times are Unix seconds).
DateTime local_from_unix(long long seconds);
long long unix_from_local(const DateTime& t);

// A source of "now", injectable so that time-dependent code can be tested.
using Clock = DateTime (*)();

}  // namespace tessaly
