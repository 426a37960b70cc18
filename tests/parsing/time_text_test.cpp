// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of the feed's Chinese time texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/datetime.hpp"
#include "parsing/time_text.hpp"

using namespace tessaly;

namespace {

// The clock handed to the parser. It gives the same moment at each call, so expected values worked
// out from it match exactly. 2024 is a leap year, which lets 2月29日 stand as a date.
DateTime fixed_now() {
  return make_datetime(2024, 3, 5, 14, 30, 15, 123456);
}
// Ten minutes after midnight on 1 January, so going back a single day already changes the year.
DateTime new_year_now() {
  return make_datetime(2023, 1, 1, 0, 10, 0, 7);
}

// Shared by the tests that pass counting_now, which as a plain function cannot capture a local
// counter. It has to be set to 0 before each measured call.
int clock_calls = 0;
DateTime counting_now() {
  ++clock_calls;
  return fixed_now();
}

}  // namespace

TEST(ParseTimeStrings, Table) {
  const DateTime now = fixed_now();
  // With now at 14:30:15 on 5 March, a bare 18:09 moves back a day to 4 March, and 12-25 without a
  // year moves back to 2023. Where the text fixes the day or the year, nothing moves: 今天 23:05 and
  // 2099年1月1日 are cut to now itself.
  struct Case {
    const char* text;
    DateTime expected;
  } cases[] = {
      {"今天 12:30", make_datetime(2024, 3, 5, 12, 30)},
      {"今天12:30:45", make_datetime(2024, 3, 5, 12, 30, 45)},
      {"今天 9:05", make_datetime(2024, 3, 5, 9, 5)},
      {"今天 12：30", make_datetime(2024, 3, 5, 12, 30)},
      {"昨天 08:05", make_datetime(2024, 3, 4, 8, 5)},
      {"前天 23:59:59", make_datetime(2024, 3, 3, 23, 59, 59)},
      {"3月1日 09:00", make_datetime(2024, 3, 1, 9, 0)},
      {"03月01日 9:00", make_datetime(2024, 3, 1, 9, 0)},
      {"12月31日 23:59:58", make_datetime(2023, 12, 31, 23, 59, 58)},  // after now: last year's
      {"2月29日 10:00", make_datetime(2024, 2, 29, 10, 0)},
      {"3月1号", make_datetime(2024, 3, 1)},
      {"2019年12月31日 23:59", make_datetime(2019, 12, 31, 23, 59)},
      {"2019年1月2日 3:04:05", make_datetime(2019, 1, 2, 3, 4, 5)},
      {"2019年01月02日", make_datetime(2019, 1, 2)},
      {" 2019 年 1 月 2 日 03 : 04 ", make_datetime(2019, 1, 2, 3, 4)},
      {"2021-06-07 08:09", make_datetime(2021, 6, 7, 8, 9)},
      {"2021-6-7 18:09:10", make_datetime(2021, 6, 7, 18, 9, 10)},
      {"2021/06/07", make_datetime(2021, 6, 7)},
      {"18:09", make_datetime(2024, 3, 4, 18, 9)},  // later than now: yesterday's
      {"12:09", make_datetime(2024, 3, 5, 12, 9)},
      {"03-04 08:00", make_datetime(2024, 3, 4, 8, 0)},
      {"12-25 08:00", make_datetime(2023, 12, 25, 8, 0)},  // after now: last year's
      {"03-05", make_datetime(2024, 3, 5)},
      {"3-1", make_datetime(2024, 3, 1)},
      {"今天 23:05", fixed_now()},  // no text stands for a moment after now
      {"2099年1月1日", fixed_now()},
      {"刚刚", now},
      {"5分钟前", now - std::chrono::minutes{5}},
      {"30秒前", now - std::chrono::seconds{30}},
      {"2小时前", now - std::chrono::hours{2}},
      {"3天前", now - std::chrono::days{3}},
      {"昨天", now - std::chrono::days{1}},
      // Not understood: the current date-time with its sub-second part.
      {"2月30日 10:00", now},
      {"2023年2月29日", now},
      {"今天 25:00", now},
      {"今天 12:60", now},
      {"13月1日", now},
      {"0年1月1日", now},
      {"", now},
      {"   ", now},
      {"明天 10:00", now},
      {"今天 10:00 以后", now},
      {"3月5日12:30:", now},
      {"\xe4\xbb\x8a", now},  // a cut-off character
      {"今天\xc2\xa0"
       "12:30",
       now},  // only plain spaces are removed
  };
  // The input text is appended to a failure, since the formatted times alone would not name the
  // row.
  for (const auto& c : cases)
    EXPECT_EQ(format_datetime(parse_time_strings(c.text, &fixed_now)), format_datetime(c.expected)) << c.text;
}

TEST(ParseTimeStrings, DayWordsAcrossTheYear) {
  // One day back from 1 January 2023 is 31 December 2022; the text's 23:00 then takes the place of
  // 00:10.
  EXPECT_EQ(parse_time_strings("昨天 23:00", &new_year_now), make_datetime(2022, 12, 31, 23, 0));
  EXPECT_EQ(parse_time_strings("前天 1:00", &new_year_now), make_datetime(2022, 12, 30, 1, 0));
  // The current year is the clock's: 2023 has no 29 February.
  EXPECT_EQ(parse_time_strings("2月29日 10:00", &new_year_now), new_year_now());
  // 31 December 2023 would lie after the clock, so the date falls in 2022, at midnight because no
  // time is given.
  EXPECT_EQ(parse_time_strings("12月31日", &new_year_now), make_datetime(2022, 12, 31));
  EXPECT_EQ(parse_time_strings("12-31 22:00", &new_year_now), make_datetime(2022, 12, 31, 22, 0));
}

TEST(ParseTimeStrings, ClockIsAskedAtMostOnce) {
  clock_calls = 0;
  parse_time_strings("2019年1月2日 3:04", &counting_now);
  // A full date may need no clock at all, so zero calls pass as well as one.
  EXPECT_LE(clock_calls, 1);
  clock_calls = 0;
  parse_time_strings("不是时间", &counting_now);
  // Unreadable text returns the clock's time, so exactly one reading has to serve the failed
  // attempts and the fallback together.
  EXPECT_EQ(clock_calls, 1);
}

TEST(ReadTimeText, OneAttemptWithoutFallback) {
  // Unlike parse_time_strings, this call answers nullopt for text it cannot read, so a caller can
  // tell failure from a time equal to now.
  EXPECT_EQ(read_time_text("今天12:30", &fixed_now), make_datetime(2024, 3, 5, 12, 30));
  EXPECT_EQ(read_time_text("2月30日", &fixed_now), std::nullopt);
  // The retry's form: the current year and "年" in front.
  EXPECT_EQ(read_time_text("2024年3月5日", &fixed_now), make_datetime(2024, 3, 5));
  EXPECT_EQ(read_time_text("2024年今天12:30", &fixed_now), std::nullopt);
  // This count is about 190 years; it is refused although the wording is that of 5分钟前.
  EXPECT_EQ(read_time_text("99999999分钟前", &fixed_now), std::nullopt);
}
