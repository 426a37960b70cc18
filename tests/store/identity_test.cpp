// SPDX-License-Identifier: GPL-3.0-or-later
// One item, one row: the same post read again is not stored twice; different
// posts stay apart even when their texts are equal.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "parsing/time_text.hpp"
#include "store/identity.hpp"
#include "store_fixtures.hpp"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using test::ItemSpec;
using test::make_item;
using test::ScratchDir;

DateTime first_now() {
  return make_datetime(2024, 6, 1, 12, 33, 40, 123456);
}
DateTime later_now() {
  return make_datetime(2024, 6, 1, 18, 5, 2, 987);
}

// The item as a harvest at `now` reads it from `time_text`.
FeedItem read_at(ItemSpec spec, const std::string& time_text, Clock now) {
  spec.time_text = time_text;
  spec.time = parse_time_strings(time_text, now);
  return make_item(spec);
}

class Identity : public ::testing::Test {
 protected:
  std::int64_t harvest() { return archive.begin_harvest(HarvestMode::update); }
  int store(std::int64_t h, std::vector<FeedItem> items) {
    return archive.store_page(h, StoredPage{0, std::move(items), {}, false}).new_items;
  }

  ScratchDir dir;
  Archive archive{dir.archive(), ArchiveAccess::write};
};

TEST_F(Identity, RelativeTimeReadLaterAsClockTimeIsTheSameItem) {
  ItemSpec post;
  post.text = "下雨了\n带伞";
  post.pictures = {"http://img.test/rain/m/1.jpg", "http://img.test/rain/m/2.jpg"};
  // At 12:33:40 the page says "3分钟前"; in the evening it says "今天 12:30".
  EXPECT_EQ(store(harvest(), {read_at(post, "3分钟前", &first_now)}), 1);
  EXPECT_EQ(store(harvest(), {read_at(post, "今天 12:30", &later_now)}), 0);
  ASSERT_EQ(archive.item_count(), 1);
  // The exact reading replaces the relative one; a vaguer one never does.
  EXPECT_EQ(store(harvest(), {read_at(post, "5小时前", &later_now)}), 0);
  const auto items = archive.load_items(test::store_endpoints());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].item.time_text, "今天 12:30");
  EXPECT_EQ(format_datetime(*items[0].item.message->time), "2024-06-01 12:30:00");
}

TEST_F(Identity, CasesThatStayApartOrBecomeOne) {
  struct Case {
    const char* what;
    ItemSpec second;
    bool same;
  };
  const ItemSpec base;
  const auto with = [&base](auto change) {
    ItemSpec s = base;
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"same reading again", base, true},
      {"new comment and label", with([](ItemSpec& s) {
         s.comment = "新评论";
         s.label = "已编辑";
       }),
       true},
      {"new author name", with([](ItemSpec& s) { s.name = "小明明"; }), true},
      {"same text one day later", with([](ItemSpec& s) { s.time += 24h; }), false},
      {"same text two minutes later", with([](ItemSpec& s) { s.time += 2min; }), false},
      {"other author", with([](ItemSpec& s) { s.uin = "10002"; }), false},
      {"other line breaks", with([](ItemSpec& s) { s.text = "今天\n天气不错"; }), false},
      {"one more picture", with([](ItemSpec& s) { s.pictures = {"http://img.test/x/m/1.jpg"}; }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    Archive a(scratch.archive(), ArchiveAccess::write);
    a.store_page(a.begin_harvest(HarvestMode::first), StoredPage{0, {make_item(base)}, {}, true});
    const auto result =
        a.store_page(a.begin_harvest(HarvestMode::update), StoredPage{0, {make_item(c.second)}, {}, false});
    EXPECT_EQ(result.new_items, c.same ? 0 : 1);
    EXPECT_EQ(a.item_count(), c.same ? 1 : 2);
  }
}

TEST_F(Identity, ChangedCommentBlockKeepsTheNewest) {
  ItemSpec post;
  post.comment = "张三：赞";
  store(harvest(), {make_item(post)});
  post.comment = "张三：赞 李四：好看";
  post.label = "已修改";
  store(harvest(), {make_item(post)});
  const auto feed = archive.load_feed(test::store_endpoints());
  ASSERT_EQ(feed.messages.size(), 1u);
  EXPECT_EQ(*feed.messages[0]->comment->content, "张三：赞 李四：好看");
  EXPECT_EQ(*feed.messages[0]->type, "已修改");
}

TEST_F(Identity, TwoEqualPostsOnOnePageStayTwo) {
  // The same greeting twice within a minute: a page lists each item once.
  const ItemSpec post;
  EXPECT_EQ(store(harvest(), {make_item(post), make_item(post)}), 2);
  // Read again, each finds its own row.
  EXPECT_EQ(store(harvest(), {make_item(post), make_item(post)}), 0);
  EXPECT_EQ(archive.item_count(), 2);
}

TEST_F(Identity, AnItemAtTwoOffsetsOfOneHarvestIsStoredOnce) {
  // New posts pushed the feed down by one between two pages: the last item
  // of page 0 comes again as the first of page 1.
  const auto h = harvest();
  auto page0 = test::numbered_page(0, 100);
  auto page1 = test::numbered_page(99, 100);
  EXPECT_EQ(archive.store_page(h, page0).new_items, 100);
  EXPECT_EQ(archive.store_page(h, page1).new_items, 99);
  EXPECT_EQ(archive.item_count(), 199);
}

// Where both readings carry the service's id, the id alone decides: the
// same id is one item whatever its time and text, two ids are two items
// even when everything else is equal. A reading without an id still meets
// a stored item by the window rule.
TEST_F(Identity, TheServicesIdDecidesWhereBothReadingsCarryOne) {
  const auto with_id = [](ItemSpec spec, const std::string& id) {
    FeedItem item = make_item(spec);
    item.id = id;
    return item;
  };
  struct Case {
    const char* what;
    std::string stored_id;
    std::string read_id;
    std::function<void(ItemSpec&)> change;
    bool same;
  };
  const std::vector<Case> cases = {
      {"same id, a day apart and edited", "t1", "t1",
       [](ItemSpec& s) {
         s.time += 24h;
         s.text = "改过的文字";
       },
       true},
      {"other id, all else equal", "t1", "t2", [](ItemSpec&) {}, false},
      {"stored without an id, read with one", "", "t1", [](ItemSpec&) {}, true},
      {"stored with an id, read without one", "t1", "", [](ItemSpec&) {}, true},
      {"no ids, two minutes apart", "", "", [](ItemSpec& s) { s.time += 2min; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    Archive a(scratch.archive(), ArchiveAccess::write);
    const ItemSpec base;
    a.store_page(a.begin_harvest(HarvestMode::first), StoredPage{0, {with_id(base, c.stored_id)}, {}, true});
    ItemSpec second = base;
    c.change(second);
    const auto result = a.store_page(a.begin_harvest(HarvestMode::update),
                                     StoredPage{0, {with_id(second, c.read_id)}, {}, false});
    EXPECT_EQ(result.new_items, c.same ? 0 : 1);
    EXPECT_EQ(a.item_count(), c.same ? 1 : 2);
  }
}

// Two posts of pictures only by one author keep their own times and stay
// two items (they used to lose their times and become one).
TEST_F(Identity, TextlessPostsKeepTheirOwnTimes) {
  ItemSpec post;
  post.text = "";
  post.pictures = {"http://img.test/same/m/1.jpg"};
  FeedItem first = make_item(post);
  post.time += 3h;
  post.time_text = "2024年5月1日 15:30";
  FeedItem second = make_item(post);
  for (FeedItem* item : {&first, &second}) {
    item->time = item->message->time;
    item->message->time.reset();
    item->message->content.reset();
  }
  EXPECT_EQ(store(harvest(), {first}), 1);
  EXPECT_EQ(store(harvest(), {second}), 1);
  EXPECT_EQ(archive.item_count(), 2);
}

// A reading without a time has no bounds: its twin is looked for among the
// items stored without a time and those stored near its page's other items.
TEST(IdentityWithoutTime, FoundWhereItsPageOrTheUntimedItemsLead) {
  const auto untimed = [](const ItemSpec& spec) {
    FeedItem item = make_item(spec);
    item.message->time.reset();
    item.time_text.clear();
    return item;
  };
  ItemSpec post;
  post.text = "没有时间的一条";
  post.time = make_datetime(2024, 5, 1, 9, 30);
  ItemSpec above, below;
  above.text = "上面一条";
  above.time = make_datetime(2024, 5, 1, 10, 0);
  below.text = "下面一条";
  below.time = make_datetime(2024, 5, 1, 9, 0);
  struct Case {
    const char* what;
    std::vector<FeedItem> first, second;
    int new_in_second;
  };
  const std::vector<Case> cases = {
      {"stored and read without a time", {untimed(post)}, {untimed(post)}, 0},
      {"stored without a time, read with one", {untimed(post)}, {make_item(post)}, 0},
      {"stored with a time, read without one between its neighbours",
       {make_item(above), make_item(post), make_item(below)},
       {make_item(above), untimed(post), make_item(below)},
       0},
      {"stored with a time, read without one on a page without any time",
       {make_item(post)},
       {untimed(post)},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    Archive a(scratch.archive(), ArchiveAccess::write);
    a.store_page(a.begin_harvest(HarvestMode::first), StoredPage{0, c.first, {}, true});
    const auto result =
        a.store_page(a.begin_harvest(HarvestMode::update), StoredPage{0, c.second, {}, false});
    EXPECT_EQ(result.new_items, c.new_in_second);
  }
}

TEST(ReadingWindow, WithoutATimeItIsTheWidestThereIs) {
  const TimeWindow unbounded = reading_window("", std::nullopt);
  EXPECT_EQ(unbounded.width(), std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(unbounded.overlaps(reading_window("今天 12:30", make_datetime(2024, 6, 1, 12, 30))));
}

TEST(ReadingWindow, ExactTimesPinTheMinuteAndRelativeOnesSpreadBack) {
  const DateTime t = make_datetime(2024, 6, 1, 12, 30);
  const auto width_minutes = [&t](const char* text) { return reading_window(text, t).width() / 60'000'000; };
  EXPECT_EQ(width_minutes("今天 12:30"), 1);
  EXPECT_EQ(width_minutes("2024-06-01 12:30:05"), 1);
  EXPECT_GT(width_minutes("3分钟前"), 1);
  EXPECT_GE(width_minutes("2小时前"), 60);
  EXPECT_GE(width_minutes("5月3日"), 24 * 60);
  EXPECT_TRUE(reading_window("", std::nullopt).overlaps(reading_window("今天 12:30", t)));
}

}  // namespace
}  // namespace tessaly
