// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "model/content_state.hpp"
#include "core/datetime.hpp"
#include "model/records.hpp"

using namespace tessaly;

namespace {
// Checks the plain records: the URLs a User derives from its uin, the text form and validity of
// date-times, and what resetting a ContentState keeps. The host names are replaced here, so the
// expected URLs do not depend on the default endpoints.
Endpoints test_endpoints() {
  Endpoints e = default_endpoints();
  e.avatar_host = "http://avatar.test";
  e.profile_host = "https://profile.test";
  return e;
}
}  // namespace

TEST(User, NumericUinIsStoredAsTextAndDrivesBothUrls) {
  // Passes the uin as a number, while the other tests pass text.
  const User u(test_endpoints(), 12345LL, "小明");
  EXPECT_EQ(u.uin, "12345");
  EXPECT_EQ(u.username, "小明");
  EXPECT_EQ(u.avatar_url, "http://avatar.test/g?b=qq&nk=12345&s=100");
  EXPECT_EQ(u.link, "https://profile.test/12345/");
}

TEST(User, SameUinGivesDistinctObjects) {
  const auto a = make_user(test_endpoints(), "1", "a");
  const auto b = make_user(test_endpoints(), "1", "a");
  EXPECT_NE(a.get(), b.get());
}

// The fraction has six digits, padded with zeros: 1 microsecond becomes ".000001", and a zero
// fraction is left out entirely.
TEST(DateTimeText, FractionOnlyWhenSubSecondIsNotZero) {
  struct Case {
    DateTime t;
    const char* text;
  } cases[] = {
      {make_datetime(2024, 3, 5, 7, 8, 9), "2024-03-05 07:08:09"},
      {make_datetime(2024, 3, 5, 7, 8, 9, 1), "2024-03-05 07:08:09.000001"},
      {make_datetime(1999, 12, 31, 23, 59, 59, 500000), "1999-12-31 23:59:59.500000"},
      {make_datetime(2024, 1, 1), "2024-01-01 00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_datetime(c.t), c.text);
  // The seconds form drops the 42 microseconds.
  EXPECT_EQ(format_datetime_seconds(make_datetime(2024, 3, 5, 7, 8, 9, 42)), "2024-03-05 07:08:09");
}

TEST(DateTimeText, ValidityRejectsImpossibleDates) {
  // 2024 is a leap year and 2023 is not, so 29 February is valid in the first only.
  EXPECT_TRUE(is_valid_datetime(2024, 2, 29, 23, 59, 59));
  EXPECT_FALSE(is_valid_datetime(2023, 2, 29, 0, 0, 0));
  EXPECT_FALSE(is_valid_datetime(2024, 2, 30, 0, 0, 0));
  EXPECT_FALSE(is_valid_datetime(2024, 1, 1, 25, 0, 0));
  EXPECT_FALSE(is_valid_datetime(2024, 13, 1, 0, 0, 0));
}

TEST(ContentState, ResetEmptiesListsButKeepsUserAndSavePath) {
  const Endpoints e = test_endpoints();
  ContentState s;
  auto u = make_user(e, "1", "me");
  auto m = std::make_shared<Message>();
  // Every list gets an entry first, so that the empty checks after the reset prove something.
  for (auto* list : {&s.all_messages, &s.user_says, &s.leaves, &s.forward, &s.other}) list->push_back(m);
  s.friends.push_back(u);
  s.most_interactive_user.push_back({"me", "1", 3});
  s.now_login_user = u;
  s.save_path = "/tmp/x";
  s.reset_save_content();
  for (auto* list : {&s.all_messages, &s.user_says, &s.leaves, &s.forward, &s.other})
    EXPECT_TRUE(list->empty());
  EXPECT_TRUE(s.friends.empty());
  EXPECT_TRUE(s.most_interactive_user.empty());
  // The same user object must remain, not an equal copy.
  EXPECT_EQ(s.now_login_user, u);
  EXPECT_EQ(s.save_path, "/tmp/x");
}
