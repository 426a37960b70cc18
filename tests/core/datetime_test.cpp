// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/datetime.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

using namespace tessaly;

// Checks the text form of DateTime, with microseconds and cut to whole seconds. A table fixes the
// edge cases by hand, and a random spread is then compared with text that printf builds from the
// calendar parts of std::chrono.
TEST(DateTimeText, FormatsWithAndWithoutTheFraction) {
  struct Case {
    DateTime time;
    const char* with_fraction;
    const char* seconds;
  };
  // A zero fraction is left out, while any other is written with six digits, so 1 microsecond
  // gives .000001. The width of four for the year includes the minus sign, so year -1 is -001, and
  // year 10000 simply grows to five digits.
  const Case cases[] = {
      {make_datetime(2024, 3, 5, 8, 9, 10), "2024-03-05 08:09:10", "2024-03-05 08:09:10"},
      {make_datetime(2024, 3, 5, 8, 9, 10, 123456), "2024-03-05 08:09:10.123456", "2024-03-05 08:09:10"},
      {make_datetime(2024, 3, 5, 8, 9, 10, 1), "2024-03-05 08:09:10.000001", "2024-03-05 08:09:10"},
      {make_datetime(1969, 12, 31, 23, 59, 59, 500000), "1969-12-31 23:59:59.500000", "1969-12-31 23:59:59"},
      {make_datetime(2000, 2, 29), "2000-02-29 00:00:00", "2000-02-29 00:00:00"},
      {make_datetime(9999, 12, 31, 23, 59, 59, 999999), "9999-12-31 23:59:59.999999", "9999-12-31 23:59:59"},
      {make_datetime(999, 6, 7, 1, 2, 3), "0999-06-07 01:02:03", "0999-06-07 01:02:03"},
      {make_datetime(0, 1, 1), "0000-01-01 00:00:00", "0000-01-01 00:00:00"},
      {make_datetime(-1, 12, 31, 23, 59, 59), "-001-12-31 23:59:59", "-001-12-31 23:59:59"},
      {make_datetime(10000, 1, 1, 0, 0, 0, 5), "10000-01-01 00:00:00.000005", "10000-01-01 00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.with_fraction);
    EXPECT_EQ(format_datetime(c.time), c.with_fraction);
    EXPECT_EQ(format_datetime_seconds(c.time), c.seconds);
    // Starting from "x" shows that append_datetime adds to the string and does not overwrite it.
    std::string appended = "x";
    append_datetime(appended, c.time, true);
    EXPECT_EQ(appended, std::string("x") + c.with_fraction);
  }
}

// Random times over ±6000 years against printf's text of their calendar parts.
TEST(DateTimeText, MatchesPrintfOverARandomSpread) {
  using namespace std::chrono;
  // The fixed seed gives the same times on every run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // The remainder is made signed before the subtraction, since an unsigned difference would
    // wrap. The range is 2e17 microseconds, about 6300 years, on either side of 1970.
    const DateTime t{
        microseconds{static_cast<long long>(rng() % 400000000000000000ULL) - 200000000000000000LL}};
    // floor rounds towards the past, so t - day is not negative before 1970 either: one
    // microsecond before the epoch falls on 1969-12-31 at 23:59:59.999999.
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> hms{t - day};
    char expected[64];
    std::snprintf(expected, sizeof expected, "%04d-%02u-%02u %02ld:%02ld:%02ld", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), long(hms.hours().count()),
                  long(hms.minutes().count()), long(hms.seconds().count()));
    ASSERT_EQ(format_datetime_seconds(t), expected);
    const long micro = long(hms.subseconds().count());
    std::string with = expected;
    if (micro != 0) {
      char fraction[16];
      std::snprintf(fraction, sizeof fraction, ".%06ld", micro);
      with += fraction;
    }
    ASSERT_EQ(format_datetime(t), with);
  }
}
