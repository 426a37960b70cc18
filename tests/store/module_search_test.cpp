// SPDX-License-Identifier: GPL-3.0-or-later
// The search, the timeline and 那年今日 over the content modules beside the
// feed's items: the whole 说说 with comments and replies, the board's
// messages and replies, the blogs' titles and bodies, the albums; a 说说 the
// feed holds too is found once, as the feed's item; hostile texts come back
// harmless.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "store/album_state.hpp"
#include "store/blog_state.hpp"
#include "store/board_state.hpp"
#include "store/posts_state.hpp"
#include "store/search.hpp"
#include "store/timeline.hpp"
#include "search_fixture.hpp"

namespace tessaly {
namespace {

using test::ScratchDir;

// Takes a local date and hour, as the feed's times do, so that an entry falls on the intended
// calendar day in whatever time zone the test runs. Noon is the default, well away from midnight.
long long unix_of(int y, unsigned m, unsigned d, int h = 12) {
  return unix_from_local(make_datetime(y, m, d, h, 0));
}

// Builds a post with exactly one comment, a minute after it, and one reply by the owner, two
// minutes after it. Text, comment and reply are separate arguments so that a search can tell which
// of the three was matched.
PostToStore post(const std::string& tid, long long time, const std::string& text, const std::string& comment,
                 const std::string& reply) {
  PostToStore entry;
  entry.post.tid = tid;
  entry.post.created_time = time;
  entry.post.content = text;
  entry.post.comment_count = 1;
  entry.comments_whole = true;
  PostComment c{"1", "20009", "小林", comment, time + 60, {}, {}};
  c.replies.push_back({"r1", "10000", "阿泽", reply, time + 120});
  entry.post.comments.push_back(c);
  return entry;
}

// A visitor's message with the owner's reply ten minutes later. The visitor's uin differs from the
// owner's, which the person filter and the yearly people list rely on.
BoardMessage board_message(const std::string& id, const std::string& text, long long time) {
  BoardMessage m;
  m.id = id;
  m.uin = "30001";
  // The escape byte begins a terminal colour sequence. Only that byte is expected to go: the
  // printable "[31m" stays in the name a hit carries.
  m.nickname = "访客\x1b[31m甲";
  m.markup = text;
  m.text = text;
  m.time = time;
  BoardEntry reply;
  reply.uin = "10000";
  reply.nickname = "阿泽";
  reply.text = reply.markup = "谢谢来访";
  reply.time = time + 600;
  m.replies.push_back(reply);
  return m;
}

class ModuleSearchTest : public ::testing::Test {
 protected:
  // Fills the archive once per test: the feed fixture first, then one entry for each module, plus
  // the post "tA" that is linked to item A. Each module's tables are prepared before its rows are
  // stored. The dates matter: the board message, both posts and the album all fall on 10 June, the
  // blog on 5 January, so the blog must be missing from the anniversary list.
  void SetUp() override {
    ids_ = test::write_search_fixture(dir_.archive());
    Archive archive(dir_.archive(), ArchiveAccess::write);
    sql::Db& db = archive.database();
    // Item A is the feed's copy of the 说说 "tA".
    db.exec("UPDATE item SET service_id = 'tA' WHERE id = " + std::to_string(ids_.at("A")));
    prepare_posts_tables(archive);
    store_posts_page(archive,
                     {post("tA", unix_of(2024, 6, 10, 9), "阿泽 ：端午节吃粽子，Hello World 后半段：龙舟竞渡",
                           "好吃吗", "当然好吃"),
                      post("t2", unix_of(2021, 6, 10), "独有的说说全文", "评论里的琥珀", "回复里的玛瑙")},
                     {HarvestMode::first, 20, true});
    board_state::prepare(db);
    board_state::store_page(
        db, {board_message("m1", "留言板上的问候\u202e<script>alert(1)</script>\x07", unix_of(2022, 6, 10))},
        10);
    blog_state::prepare(db);
    // The summary goes in before the body of the same id "b1"; the title is in both, the text to
    // be searched only in the body.
    blog_state::store_summary(db, {"b1", "游记：黄山", unix_of(2023, 1, 5), "旅行", 0});
    blog_state::store_body(db, "b1",
                           {"游记：黄山", unix_of(2023, 1, 5), "旅行",
                            "<p>第一天<script>evil()</script>登山</p><img src=x onerror=alert(2)>"},
                           {});
    prepare_album_tables(db);
    Album album;
    album.id = "a1";
    album.name = "毕业照";
    album.description = "大学时光";
    album.created = make_datetime(2018, 6, 10, 12, 0);
    album.photo_count = 3;
    album.cover_url = "http://img.test/cover.jpg";
    store_album_list(db, {album});
  }

  // Opens the archive anew for each search, so a test may change the database between two calls
  // and no state of an earlier search carries over. Read access is enough for searching every
  // module. An empty text with a default filter lists everything.
  SearchPage find(const std::string& text, SearchFilter filter = {}) {
    Archive archive(dir_.archive(), ArchiveAccess::read);
    SearchQuery query;
    query.text = text;
    query.filter = std::move(filter);
    return search(archive, query);
  }

  // How a hit is named: the fixture's key of a feed item, else its source.
  std::string name_of(const SearchHit& hit) const {
    // The ids of module entries are negative and match none of the feed's ids, so those hits fall
    // through to their source name.
    for (const auto& [key, id] : ids_)
      if (id == hit.id) return key;
    return hit.source;
  }

  // A multiset, not a set: an entry returned twice must show as two names and fail the comparison.
  // Order is left out here and checked separately.
  std::multiset<std::string> names(const SearchPage& page) const {
    std::multiset<std::string> found;
    for (const SearchHit& hit : page.hits) found.insert(name_of(hit));
    return found;
  }

  ScratchDir dir_;
  std::map<std::string, std::int64_t> ids_;
};

TEST_F(ModuleSearchTest, EveryKindIsFoundByItsTexts) {
  struct Case {
    const char* text;
    std::multiset<std::string> expected;
  } cases[] = {
      {"龙舟", {"A"}},              // the 说说's whole text, found as the feed's item
      {"龙舟竞渡", {"A"}},          // the same through the full-text path
      {"Hello World", {"A"}},       // in both: still one hit
      {"当然好吃", {"A"}},          // a reply to the linked 说说
      {"琥珀", {"posts"}},          // a comment
      {"回复里的玛瑙", {"posts"}},  // a reply
      {"独有 全文", {"posts"}},
      {"问候", {"board"}},
      {"谢谢来访", {"board"}},  // the owner's reply
      {"访客", {"board"}},      // the author
      {"游记：黄山", {"blogs"}},
      {"登山", {"blogs"}},  // the body's text
      {"evil", {}},         // a script is no text
      {"onerror", {}},
      {"毕业", {"albums"}},
      {"大学时光", {"albums"}},
      {"阿泽", {"A", "posts", "board", "blogs", "albums"}},  // the owner writes them all
  };
  // The total is compared as well as the hits, because it would betray a linked post that is
  // dropped from the page but still counted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SearchPage page = find(c.text);
    EXPECT_EQ(names(page), c.expected);
    EXPECT_EQ(page.total, static_cast<std::int64_t>(c.expected.size()));
  }
}

TEST_F(ModuleSearchTest, HitsCarryTheirSourceAuthorTimeAndHarmlessText) {
  const SearchPage page = find("问候");
  ASSERT_EQ(page.hits.size(), 1u);
  const SearchHit& hit = page.hits[0];
  // Module entries have negative ids, which keeps them apart from the feed items' row ids in the
  // one id field.
  EXPECT_LT(hit.id, 0);
  EXPECT_EQ(hit.source, "board");
  EXPECT_EQ(hit.source_title, "留言板");
  EXPECT_EQ(hit.kind, ItemKind::guest_book);
  EXPECT_EQ(hit.author_uin, "30001");
  EXPECT_EQ(hit.author_name, "访客[31m甲");
  EXPECT_EQ(hit.time, local_from_unix(unix_of(2022, 6, 10)));
  EXPECT_EQ(hit.comment, "阿泽：谢谢来访");
  // Both fields come from a stranger's input: the bell and the direction override were put in the
  // text, the escape byte in the name. Each field is checked for all three.
  for (const std::string& text : {hit.text, hit.author_name}) {
    EXPECT_EQ(text.find('\x07'), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find("\u202e"), std::string::npos);
  }
  ASSERT_EQ(hit.text_matches.size(), 1u);
  // Start and length count bytes of the hit's own text, not characters. In the stored message the
  // word follows five characters of three bytes each, so it begins at byte 15 and is 6 bytes long.
  EXPECT_EQ(hit.text.substr(hit.text_matches[0].start, hit.text_matches[0].length), "问候");

  const SearchPage blog = find("登山");
  ASSERT_EQ(blog.hits.size(), 1u);
  EXPECT_EQ(blog.hits[0].source_title, "日志");
  EXPECT_EQ(blog.hits[0].text.find("evil"), std::string::npos);
  // The blog was stored without an author, so the hit takes the name of the archive's owner.
  EXPECT_EQ(blog.hits[0].author_name, test::search_owner_name);

  const SearchPage post = find("琥珀");
  ASSERT_EQ(post.hits.size(), 1u);
  EXPECT_EQ(post.hits[0].source_title, "说说全文");
  EXPECT_EQ(post.hits[0].text, "独有的说说全文");
  // The comment block is put together from the stored comment and its replies: one line each, the
  // reply indented by two spaces. The search word was in the comment, yet the post's whole text
  // comes back as the hit's text.
  EXPECT_EQ(post.hits[0].comment, "小林：评论里的琥珀\n  阿泽：回复里的玛瑙");
  // Opened again by its id, as a card does.
  SearchFilter one;
  // The id comes from one opening of the archive and is used in another, so it must be stable
  // between searches. The negative id has to work as a filter just as a feed id does.
  one.item_id = post.hits[0].id;
  EXPECT_EQ(names(find("", one)), std::multiset<std::string>{"posts"});
}

TEST_F(ModuleSearchTest, FiltersAndTheWholeListTakeTheModulesIn) {
  // Everything, newest first: the seven items and four entries (the linked
  // 说说 is its item).
  const SearchPage all = find("");
  EXPECT_EQ(all.total, 11);
  ASSERT_EQ(all.hits.size(), 11u);
  // Neighbours may have equal times, hence "greater or equal"; feed items and module entries must
  // be merged into one order, not listed one source after the other.
  for (std::size_t i = 1; i < all.hits.size(); ++i) EXPECT_GE(all.hits[i - 1].time, all.hits[i].time);
  SearchFilter person;
  person.person_uin = "30001";
  // Only the message's author counts here.
  EXPECT_EQ(names(find("", person)), std::multiset<std::string>{"board"});
  SearchFilter year;
  year.year = 2023;
  EXPECT_EQ(names(find("", year)), (std::multiset<std::string>{"B", "G", "blogs"}));
  SearchFilter pictures;
  pictures.pictures_only = true;
  EXPECT_EQ(names(find("", pictures)), (std::multiset<std::string>{"A", "D", "albums"}));
}

TEST_F(ModuleSearchTest, TimelineAndOnThisDayShowEachOnce) {
  Archive archive(dir_.archive(), ArchiveAccess::read);
  ArchiveSearch search(archive);
  std::vector<std::string> memories;
  // placeholder
  for (const SearchHit& hit : search.on_this_day(make_datetime(2025, 6, 10, 8, 0)))
    memories.push_back(name_of(hit));
  // A vector this time, since the order matters: newest year first, with module entries between
  // the feed's items, from the post of 2024 down to the album of 2018. A is listed once although
  // its post is stored too.
  EXPECT_EQ(memories, (std::vector<std::string>{"A", "B", "board", "posts", "F", "albums"}));
  const std::vector<MonthCount> months = search.items_per_month();
  ASSERT_FALSE(months.empty());
  EXPECT_EQ(months.front().year, 2018);  // the album
  std::int64_t counted = 0;
  for (const MonthCount& m : months) counted += m.items;
  // The same 11 as the unfiltered search finds: each entry falls in exactly one month, and the
  // linked post is not counted beside its item.
  EXPECT_EQ(counted, 11);
  const std::vector<YearSummary> years = search.year_summaries();
  const auto y2022 =
      std::find_if(years.begin(), years.end(), [](const YearSummary& y) { return y.year == 2022; });
  ASSERT_NE(y2022, years.end());
  // The board message is one of the two; the other comes from the feed.
  EXPECT_EQ(y2022->items, 2);
  EXPECT_TRUE(std::any_of(y2022->people.begin(), y2022->people.end(),
                          [](const PersonCount& p) { return p.uin == "30001"; }));
}

// Linking F to the post "t2" needs no new storing of the post: a word from its comment now leads
// to F, and the total falls from 11 to 10 because two entries have become one. The inner block
// closes the writer before the searches open the archive.
TEST_F(ModuleSearchTest, AnItemTheFeedStoresLaterTakesThePostIn) {
  {
    Archive archive(dir_.archive(), ArchiveAccess::write);
    archive.database().exec("UPDATE item SET service_id = 't2' WHERE id = " + std::to_string(ids_.at("F")));
  }
  EXPECT_EQ(names(find("琥珀")), std::multiset<std::string>{"F"});
  EXPECT_EQ(find("").total, 10);
}

TEST_F(ModuleSearchTest, AGonePostKeepsItsMark) {
  {
    Archive archive(dir_.archive(), ArchiveAccess::write);
    // Sets the mark directly in the table. A post marked as gone must still be found by its texts,
    // with the mark passed on to the hit.
    archive.database().exec("UPDATE post SET gone = 1 WHERE tid = 't2'");
  }
  const SearchPage page = find("琥珀");
  ASSERT_EQ(page.hits.size(), 1u);
  EXPECT_TRUE(page.hits[0].gone);
}

}  // namespace
}  // namespace tessaly
