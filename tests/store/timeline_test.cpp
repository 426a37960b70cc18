// SPDX-License-Identifier: GPL-3.0-or-later
// The timeline, the year summaries and "那年今日" over the fixture archive.
#include <gtest/gtest.h>

#include <numeric>

#include "search_fixture.hpp"
#include "store/timeline.hpp"

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Checks the month counts, the year summaries and the look back at one calendar day against the
// seven fixture items. SetUp writes a fresh archive for each test and keeps the item ids, and each
// test opens it again for reading. on_day() runs on_this_day() and translates the hits into
// fixture keys in the order they came. TimelineEmpty uses an archive without items instead.
class TimelineTest : public ::testing::Test {
 protected:
  void SetUp() override { ids_ = write_search_fixture(dir_.archive()); }

  std::vector<std::string> on_day(int y, unsigned m, unsigned d) {
    Archive archive(dir_.archive(), ArchiveAccess::read);
    std::vector<std::string> keys;
    for (const SearchHit& hit : on_this_day(archive, make_datetime(y, m, d, 15, 0))) {
      for (const auto& [key, id] : ids_) {
        if (id == hit.id) keys.push_back(key);
      }
    }
    return keys;
  }

  ScratchDir dir_;
  std::map<std::string, std::int64_t> ids_;
};

TEST_F(TimelineTest, EveryMonthFromFirstToLast) {
  Archive archive(dir_.archive(), ArchiveAccess::read);
  const auto months = items_per_month(archive);
  // Five years of twelve months plus the closing June make 61, so months without items are listed
  // too.
  ASSERT_EQ(months.size(), 61u);  // June 2019 .. June 2024
  EXPECT_EQ(months.front().year, 2019);
  EXPECT_EQ(months.front().month, 6u);
  EXPECT_EQ(months.back().year, 2024);
  EXPECT_EQ(months.back().month, 6u);
  const auto total = std::accumulate(months.begin(), months.end(), std::int64_t{0},
                                     [](std::int64_t sum, const MonthCount& m) { return sum + m.items; });
  EXPECT_EQ(total, 7);
  // Counting from June 2019 at index 0, index 8 is February 2020.
  EXPECT_EQ(months[8].year, 2020);  // February 2020 holds the leap-day item
  EXPECT_EQ(months[8].month, 2u);
  EXPECT_EQ(months[8].items, 1);
}

TEST_F(TimelineTest, OneKind) {
  Archive archive(dir_.archive(), ArchiveAccess::read);
  const auto months = items_per_month(archive, ItemKind::forward);
  // The span runs from the first to the last item of the chosen kind, not of the archive: C is the
  // only forward, so one month is left.
  ASSERT_EQ(months.size(), 1u);
  EXPECT_EQ(months[0].year, 2022);
  EXPECT_EQ(months[0].month, 3u);
  EXPECT_TRUE(items_per_month(archive, ItemKind::own).size() == 1u);
}

TEST_F(TimelineTest, YearSummaries) {
  Archive archive(dir_.archive(), ArchiveAccess::read);
  const auto years = year_summaries(archive);
  // Unlike the months, years without items are left out, so 2021 is missing and 2020 stands at
  // index 3.
  ASSERT_EQ(years.size(), 5u);  // 2024, 2023, 2022, 2020, 2019
  EXPECT_EQ(years[0].year, 2024);
  EXPECT_EQ(years[0].items, 2);
  EXPECT_EQ(years[0].pictures, 1);
  ASSERT_EQ(years[0].people.size(), 1u);  // the owner is left out
  EXPECT_EQ(years[0].people[0].name, "小雨");
  EXPECT_EQ(years[3].year, 2020);
  EXPECT_EQ(years[3].pictures, 2);
  EXPECT_EQ(years[3].people[0].uin, "20003");
}

TEST_F(TimelineTest, OnThisDay) {
  // The time of day plays no part: on_day() asks at 15:00, and B, posted at 20:00, is still found.
  EXPECT_EQ(on_day(2025, 6, 10), (std::vector<std::string>{"A", "B", "F"}));
  // A was posted that very morning, but its year is the one asked about, so it is not a look back.
  EXPECT_EQ(on_day(2024, 6, 10), (std::vector<std::string>{"B", "F"}));  // earlier years only
  EXPECT_TRUE(on_day(2025, 6, 11).empty());
}

TEST_F(TimelineTest, OnThisDayAcrossTheLeapDay) {
  // 28 February without a 29th: that day and the leap days of earlier years.
  EXPECT_EQ(on_day(2025, 2, 28), (std::vector<std::string>{"E", "G", "D"}));
  // In a leap year the 28th and the 29th each show their own.
  EXPECT_EQ(on_day(2024, 2, 28), (std::vector<std::string>{"G"}));
  // G, from 28 February 2023, is not pulled forward to the 29th.
  EXPECT_EQ(on_day(2024, 2, 29), (std::vector<std::string>{"D"}));
  // In a common year the leap-day item D belongs to 28 February and must not show up on 1 March as
  // well.
  EXPECT_TRUE(on_day(2025, 3, 1).empty());
}

TEST(TimelineEmpty, EmptyArchive) {
  ScratchDir dir;
  { Archive create(dir.archive(), ArchiveAccess::write); }
  Archive archive(dir.archive(), ArchiveAccess::read);
  EXPECT_TRUE(items_per_month(archive).empty());
  EXPECT_TRUE(year_summaries(archive).empty());
  EXPECT_TRUE(on_this_day(archive, make_datetime(2025, 1, 1)).empty());
}

}  // namespace
