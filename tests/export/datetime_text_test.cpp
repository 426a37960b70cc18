// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>

#include "export/export_detail.hpp"

using namespace tessaly;

// The exports write times with their own fast formatter; it must give the
// very text of format_datetime and format_datetime_seconds.
TEST(ExportDateTime, SameTextAsTheGeneralFormatter) {
  // Edges where a quick formatter could go wrong: fractions with leading zeros, a time before 1970
  // with a fraction, a leap day, and years that are negative, short or longer than four digits.
  std::vector<DateTime> times = {
      make_datetime(2024, 3, 5, 8, 9, 10),
      make_datetime(2024, 3, 5, 8, 9, 10, 123456),
      make_datetime(2024, 3, 5, 8, 9, 10, 1),
      make_datetime(2024, 3, 5, 8, 9, 10, 999999),
      make_datetime(1970, 1, 1),
      make_datetime(1969, 12, 31, 23, 59, 59, 500000),
      make_datetime(2000, 2, 29, 0, 0, 0),
      make_datetime(9999, 12, 31, 23, 59, 59, 999999),
      make_datetime(1, 1, 1, 0, 0, 0, 10),
      make_datetime(999, 6, 7, 1, 2, 3),
      make_datetime(0, 1, 1),
      make_datetime(-1, 12, 31, 23, 59, 59),
      make_datetime(10000, 1, 1, 0, 0, 0, 5),
  };
  // A fixed seed, so the same 2000 times come up on every run.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // Spreads the times about 6300 years to either side of 1970. The cast comes first so that the
    // subtraction is signed and can go below zero.
    times.push_back(DateTime{std::chrono::microseconds{static_cast<long long>(rng() % 400000000000000000ULL) -
                                                       200000000000000000LL}});
  }
  for (const auto& t : times) {
    std::string with, without;
    // Both strings start empty because append_datetime adds to what is there.
    export_detail::append_datetime(with, t, true);
    export_detail::append_datetime(without, t, false);
    ASSERT_EQ(with, format_datetime(t));
    ASSERT_EQ(without, format_datetime_seconds(t));
  }
}
