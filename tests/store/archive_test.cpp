// SPDX-License-Identifier: GPL-3.0-or-later
// Storing pages and reading them back: the list records come back exactly as
// the harvest made them, with everything the page showed beside them.
#include <gtest/gtest.h>

#include "store/sqlite_db.hpp"
#include "store_fixtures.hpp"

namespace tessaly {
namespace {

using test::ItemSpec;
using test::make_item;
using test::ScratchDir;

// Checks what an Archive gives back after pages were stored in it. The tests open a writable
// archive in a scratch directory, get a harvest from begin_harvest, pass pages to store_page under
// it, and compare what the loading calls, the summary or the directory search return. The
// field-for-field test flattens each message to one line with describe, where opt keeps a missing
// string ("none") apart from an empty one (a pair of quotes), so a mismatch shows which field
// differs.
std::string opt(const std::optional<std::string>& s) {
  return s ? "\"" + *s + "\"" : "none";
}

// Every field of a message, the shared author's derived links included.
std::string describe(const Message& m) {
  std::string text;
  const auto user = [](const UserPtr& u) {
    return u ? u->uin + "|" + u->username + "|" + u->avatar_url + "|" + u->link : std::string("none");
  };
  text += "user=" + user(m.user) + " type=" + opt(m.type);
  text += " time=" + (m.time ? format_datetime(*m.time) : "none");
  text += " content=" + opt(m.content) + " images=" + opt(m.images);
  if (m.comment) {
    text += " comment{user=" + user(m.comment->user);
    text += " time=" + (m.comment->time ? format_datetime(*m.comment->time) : "none");
    text += " content=" + opt(m.comment->content) + "}";
  }
  return text;
}

// Items in the shapes the parser produces, newest first.
std::vector<FeedItem> odd_items() {
  // The order matters: the test compares by position, so what is added here must come back at the
  // same index.
  std::vector<FeedItem> items;
  ItemSpec full;
  full.text = "第一行\n  第二行\t😀";
  full.time = make_datetime(2024, 6, 1, 12, 30, 5, 250000);
  full.time_text = "3分钟前";
  full.pictures = {"http://img.test/1/m/a.jpg", "http://img.test/1/m/b.jpg", "http://img.test/1/m/c.jpg"};
  full.comment = "张三 ：好\u00a0看";
  full.label = "来自手机";
  items.push_back(make_item(full));
  items.back().comment_time_text = "昨天 08:00";
  // Dropping the line break from the text would leave two spaces and a tab, not this content, so
  // it cannot be derived from the text and has to survive by itself.
  items.back().message->content = "第一行 第二行 😀";

  ItemSpec anonymous;
  anonymous.text = "匿名";
  anonymous.time = make_datetime(2024, 5, 1, 8, 0);
  FeedItem no_author = make_item(anonymous);
  no_author.message->user = nullptr;
  items.push_back(no_author);

  // Time and text elements missing: no time, no content, but an author.
  ItemSpec empty_uin;
  empty_uin.uin = "";
  empty_uin.name = "空号";
  FeedItem bare = make_item(empty_uin);
  // This item stands between one of May and one of April, and must keep that place although it has
  // no time to sort by.
  bare.message->time.reset();
  bare.message->content.reset();
  bare.text.clear();
  bare.time_text.clear();
  items.push_back(bare);

  ItemSpec no_words;
  no_words.text = "";
  no_words.time = make_datetime(2024, 4, 1, 0, 0);
  FeedItem empty_text = make_item(no_words);
  // A comment with an author but neither time nor content must still come back as a comment, not
  // vanish because its fields are empty.
  empty_text.message->comment =
      std::make_shared<Comment>(Comment{empty_text.message->user, std::nullopt, std::nullopt});
  items.push_back(empty_text);
  return items;
}

TEST(Archive, ListRecordsComeBackFieldForField) {
  ScratchDir dir;
  const auto items = odd_items();
  Archive archive(dir.archive(), ArchiveAccess::write);
  const auto harvest = archive.begin_harvest(HarvestMode::first);
  const auto result = archive.store_page(harvest, StoredPage{0, items, {}, true});
  EXPECT_EQ(result.new_items, 4);
  ASSERT_EQ(result.item_ids.size(), 4u);

  const auto feed = archive.load_feed(test::store_endpoints());
  // A wrong count ends the test here, since the loop below uses the positions of items to index
  // the messages.
  ASSERT_EQ(feed.messages.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(describe(*feed.messages[i]), describe(*items[i].message)) << i;
  }
  // A comment shares its message's author object, as the parser's do.
  EXPECT_EQ(feed.messages[0]->comment->user, feed.messages[0]->user);
  EXPECT_TRUE(feed.gone.empty());

  // load_items also gives what the page showed beside the list record: the text here still has its
  // line break and tab, while the message content has single spaces.
  const auto stored = archive.load_items(test::store_endpoints());
  EXPECT_EQ(stored[0].item.text, "第一行\n  第二行\t😀");
  EXPECT_EQ(stored[0].item.time_text, "3分钟前");
  EXPECT_EQ(stored[0].item.pictures, items[0].pictures);
  EXPECT_EQ(stored[0].item.comment_time_text, "昨天 08:00");
  EXPECT_EQ(stored[0].first_seen, harvest);
}

// Picture addresses with quotes, backslashes, control and non-ASCII
// characters come back as they were, in their order, and an address that two
// items share is one address to download.
TEST(Archive, PictureAddressesComeBackExactlyAndSharedOnesAreKeptOnce) {
  ScratchDir dir;
  const std::vector<std::string> odd = {"http://img.test/\"q\"/a.jpg", "http://img.test/back\\slash",
                                        "http://img.test/tab\there\n", "http://img.test/图片/😀.jpg"};
  ItemSpec first;
  first.pictures = odd;
  ItemSpec second;
  second.text = "另一条";
  // The shared address is last in the first item and first in the second, so each item must keep
  // its own order.
  second.pictures = {odd[3], "http://img.test/only"};
  Archive archive(dir.archive(), ArchiveAccess::write);
  archive.store_page(archive.begin_harvest(HarvestMode::first),
                     StoredPage{0, {make_item(first), make_item(second)}, {}, true});
  const auto stored = archive.load_items(test::store_endpoints());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].item.pictures, odd);
  EXPECT_EQ(stored[1].item.pictures, second.pictures);
  // The items list four and two addresses and share one: 4 + 2 - 1 = 5.
  EXPECT_EQ(archive.database().scalar("SELECT count(DISTINCT url) FROM item_picture"), 5);
}

// The list's content is kept only where the text without its line breaks
// does not give it; either way it comes back as it was.
TEST(Archive, ContentComesBackWhetherOrNotItFollowsTheText) {
  // `kept` tells whether the content_stored column must hold a value for this pair.
  struct Case {
    std::string text;
    std::optional<std::string> content;
    bool kept;
  };
  // In the first row, dropping the line break gives exactly the content, so nothing is kept. In
  // the third a space replaces the break, so the content is kept. Text and content that merely
  // begin alike do not count as equal, whichever is longer. The last row has no content and keeps
  // nothing, yet must come back as missing, not as the text.
  const std::vector<Case> cases = {
      {"第一行\n第二行", "第一行第二行", false},
      {"没有换行", "没有换行", false},
      {"第一行\n第二行", "第一行 第二行", true},
      {"第一行\n第二行", "第一行\n第二行", true},
      {"正文", "正文多了", true},
      {"正文多了", "正文", true},
      {"没有列表正文", std::nullopt, false},
  };
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  StoredPage page{0, {}, {}, true};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ItemSpec spec;
    spec.text = cases[i].text;
    // Each item is an hour older than the one before, so page order and time order agree and
    // messages[i] belongs to cases[i].
    spec.time = make_datetime(2024, 5, 1, 12, 30) - std::chrono::hours(int(i));
    FeedItem item = make_item(spec);
    item.message->content = cases[i].content;
    page.items.push_back(std::move(item));
  }
  archive.store_page(archive.begin_harvest(HarvestMode::first), page);
  const auto feed = archive.load_feed(test::store_endpoints());
  ASSERT_EQ(feed.messages.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(feed.messages[i]->content, cases[i].content) << i;
    sql::Statement kept(archive.database(), "SELECT content_stored IS NOT NULL FROM item WHERE id = ?");
    // Relies on a fresh archive numbering its items from 1 in page order: cases[0] is row 1.
    kept.bind(1, std::int64_t(i + 1));
    ASSERT_TRUE(kept.step());
    EXPECT_EQ(kept.integer(0) != 0, cases[i].kept) << i;
  }
}

// Person 2 comes twice in one page and the later name wins. Person 1 is renamed by the second page
// but keeps second place. Person 3 is met only as the author of an item and is listed all the
// same.
TEST(Archive, PeopleAreListedFirstMetFirstWithTheNewestName) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  const auto e = test::store_endpoints();
  const auto h = archive.begin_harvest(HarvestMode::first);
  archive.store_page(
      h,
      StoredPage{0, {}, {make_user(e, "2", "乙"), make_user(e, "1", "甲"), make_user(e, "2", "乙2")}, false});
  ItemSpec third;
  third.uin = "3";
  third.name = "丙";
  archive.store_page(h, StoredPage{100, {make_item(third)}, {make_user(e, "1", "甲甲")}, true});
  const auto feed = archive.load_feed(e);
  std::vector<std::string> people;
  for (const auto& u : feed.friends) people.push_back(u->uin + u->username);
  EXPECT_EQ(people, (std::vector<std::string>{"2乙2", "1甲甲", "3丙"}));
  EXPECT_EQ(feed.friends[2], feed.messages[0]->user);  // one object per (uin, name)
}

TEST(Archive, OrderIsNewestFirstWhateverOrderPagesCameIn) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  const auto h1 = archive.begin_harvest(HarvestMode::first);
  archive.store_page(h1, test::numbered_page(0, 3, "旧"));
  const auto h2 = archive.begin_harvest(HarvestMode::update);
  auto top = test::numbered_page(0, 2, "新", make_datetime(2024, 7, 1, 0, 0));
  // The update page ends with an item already stored, which must be recognised: three items go in
  // but only two count as new, and it appears once in the final order.
  top.items.push_back(test::numbered_page(0, 1, "旧").items[0]);
  EXPECT_EQ(archive.store_page(h2, top).new_items, 2);
  std::vector<std::string> order;
  for (const auto& m : archive.load_feed(test::store_endpoints()).messages) order.push_back(*m->content);
  EXPECT_EQ(order, (std::vector<std::string>{"新 0 第二行", "新 1 第二行", "旧 0 第二行", "旧 1 第二行",
                                             "旧 2 第二行"}));
}

// The lists are read in the feed's order, not by time: an item that the
// feed lists after another though it is newer stays after it, so that the
// cleanup keeps the same copy of a repeated text as on the harvest as read.
TEST(Archive, ListsAreReadInTheFeedsOrder) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  test::ItemSpec older;
  older.text = "同一句话";
  test::ItemSpec newer = older;
  newer.time += std::chrono::hours(2);
  newer.time_text = "2024年5月1日 14:30";
  // Both items have the same text, so the comment is what tells them apart after loading. Sorting
  // by time would put this one first.
  newer.comment = "后面这条更新";
  archive.store_page(archive.begin_harvest(HarvestMode::first),
                     StoredPage{0, {test::make_item(older), test::make_item(newer)}, {}, true});
  const auto messages = archive.load_feed(test::store_endpoints()).messages;
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_FALSE(messages[0]->comment);
  EXPECT_TRUE(messages[1]->comment);
}

TEST(Archive, HarvestRunsAreRecorded) {
  ScratchDir dir;
  // A fixed clock makes the start time of the run predictable.
  Archive archive(dir.archive(), ArchiveAccess::write, [] { return make_datetime(2024, 6, 1, 9, 0); });
  archive.set_owner("123456", "我");
  const auto h = archive.begin_harvest(HarvestMode::first);
  archive.set_feed_count(h, 150);
  archive.store_page(h, test::numbered_page(0, 100));
  // Numbering goes on at 100, so the two pages do not overlap and 100 + 50 items are new.
  archive.store_page(h, test::numbered_page(100, 50));
  // The lost page is reported by the caller here, whereas the two pages read and the 150 new items
  // are counted from the store_page calls.
  archive.end_harvest(h, RunOutcome::pages_lost, 1);
  const auto summary = archive.summary();
  EXPECT_EQ(summary.uin, "123456");
  EXPECT_EQ(summary.name, "我");
  EXPECT_EQ(summary.items, 150);
  ASSERT_TRUE(summary.last_harvest);
  const HarvestRun& run = *summary.last_harvest;
  EXPECT_EQ(run.mode, HarvestMode::first);
  EXPECT_EQ(run.outcome, RunOutcome::pages_lost);
  EXPECT_EQ(run.pages_read, 2);
  EXPECT_EQ(run.pages_lost, 1);
  EXPECT_EQ(run.new_items, 150);
  EXPECT_EQ(run.feed_count, 150);
  EXPECT_EQ(format_datetime(run.started), "2024-06-01 09:00:00");
  ASSERT_TRUE(run.ended);
}

TEST(Archive, ACompleteFullHarvestMarksWhatItNoLongerFound) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  const auto h1 = archive.begin_harvest(HarvestMode::first);
  archive.store_page(h1, test::numbered_page(0, 5));
  archive.complete_cycle(h1);

  // Items 1 and 3 were deleted from the zone.
  auto page = test::numbered_page(0, 5);
  // The higher index goes first. After erasing position 1, position 3 would hold item 4 instead of
  // item 3.
  page.items.erase(page.items.begin() + 3);
  page.items.erase(page.items.begin() + 1);
  const auto update = archive.begin_harvest(HarvestMode::update);
  archive.store_page(update, page);
  EXPECT_TRUE(archive.load_feed(test::store_endpoints()).gone.empty());  // only a full harvest tells

  const auto full = archive.begin_harvest(HarvestMode::full);
  archive.store_page(full, page);
  // The full harvest met items 0, 2 and 4 again, so completing it marks the other two and returns
  // their number.
  EXPECT_EQ(archive.complete_cycle(full), 2);
  auto feed = archive.load_feed(test::store_endpoints());
  // Gone items stay in the feed; they are only marked.
  ASSERT_EQ(feed.messages.size(), 5u);
  std::vector<bool> gone;
  // The gone set is keyed by message address, so it can only be asked about messages of the same
  // loaded feed.
  for (const auto& m : feed.messages) gone.push_back(feed.gone.count(m.get()) > 0);
  EXPECT_EQ(gone, (std::vector<bool>{false, true, false, true, false}));

  // Seen again later: no longer gone.
  archive.store_page(archive.begin_harvest(HarvestMode::update), test::numbered_page(0, 5));
  EXPECT_TRUE(archive.load_feed(test::store_endpoints()).gone.empty());
}

TEST(Archive, DiscoveryListsAccountDirectoriesWithArchives) {
  ScratchDir base;
  {
    // The inner block closes this archive before the search opens it.
    Archive a(Archive::file_in(base.path() / "222"), ArchiveAccess::write);
    a.set_owner("222", "乙");
    const auto h = a.begin_harvest(HarvestMode::first);
    a.store_page(h, test::numbered_page(0, 3));
    a.end_harvest(h, RunOutcome::complete, 0);
  }
  std::filesystem::create_directories(base.path() / "111");
  // A file with the right name but foreign content must be listed with an error and no summary,
  // without hiding the good archive beside it.
  test::write_bytes(Archive::file_in(base.path() / "111"), "not a database at all, just text....");
  std::filesystem::create_directories(base.path() / "333");  // no archive
  test::write_bytes(base.path() / "archive.sqlite", "");     // not in an account directory

  const auto found = find_archives(base.path());
  // Only 111 and 222 count, and they come in order of directory name although 222 was made first.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].account_dir_name, "111");
  EXPECT_FALSE(found[0].summary);
  EXPECT_NE(found[0].error.find("不是 Tessaly 档案"), std::string::npos);
  ASSERT_TRUE(found[1].summary);
  EXPECT_EQ(found[1].summary->uin, "222");
  EXPECT_EQ(found[1].summary->items, 3);
  EXPECT_EQ(found[1].summary->last_harvest->outcome, RunOutcome::complete);
  // A base directory that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(find_archives(base.path() / "missing").empty());
}

}  // namespace
}  // namespace tessaly
