// SPDX-License-Identifier: GPL-3.0-or-later
// Search of the archive: a table of queries, the filters, paging and the
// match ranges, against a small fixture archive.
#include <gtest/gtest.h>

#include "search_fixture.hpp"
#include "store/match_ranges.hpp"
#include "store/search.hpp"

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Runs search() against a scratch archive of seven fixture items and compares the keys of the hits
// with the expected ones. SetUp writes the archive before each test body and keeps the ids the
// items were given. keys() then opens that archive for reading, runs the query and turns each
// hit's id back into its key through key_of(). The suite's bool parameter runs each TEST_P twice,
// while SameTextSearch builds an archive of its own and MatchRanges needs none.
class SearchTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ids_ = write_search_fixture(dir_.archive(), GetParam()); }

  // The keys of the items found, newest first.
  std::vector<std::string> keys(const SearchQuery& query) {
    Archive archive(dir_.archive(), ArchiveAccess::read);
    const SearchPage page = search(archive, query);
    std::vector<std::string> found;
    for (const SearchHit& hit : page.hits) found.push_back(key_of(hit.id));
    // Holds only while the offset is 0 and all matches fit on one page, because total counts every
    // match and found has just this page. A test with an offset or a small limit has to call
    // search() itself, as PagesCarryTheTotal does.
    EXPECT_EQ(page.total, static_cast<std::int64_t>(found.size())) << query.text;
    return found;
  }

  std::vector<std::string> keys(const std::string& text, SearchFilter filter = {}) {
    SearchQuery query;
    query.text = text;
    query.filter = std::move(filter);
    return keys(query);
  }

  // Walks the map by value, since ids_ is keyed the other way round. An id the fixture did not
  // write gives "?", which no expected list contains, so a stray hit fails the comparison instead
  // of vanishing.
  std::string key_of(std::int64_t id) const {
    for (const auto& [key, value] : ids_) {
      if (value == id) return key;
    }
    return "?";
  }

  ScratchDir dir_;
  std::map<std::string, std::int64_t> ids_;
};

using Keys = std::vector<std::string>;

// The expected keys are in hit order, newest first; comparing the vectors checks the order as well
// as the set.
struct QueryCase {
  std::string text;
  Keys expected;
  const char* why;
};

// The query 雨 shows the places searched: B and F have it in the text, E only in the author name
// 小雨. The keys are not in date order, so E (February 2024) comes before B (June 2023). The query
// ":" finds C alone because A and B use the full-width ：, which is another character.
TEST_P(SearchTest, TableOfQueries) {
  const std::vector<QueryCase> cases = {
      {"雨", {"E", "B", "F"}, "one character: texts and the author name 小雨"},
      {"粽子", {"A"}, "two characters"},
      {"银杏", {"E"}, "two characters found only in a comment"},
      {"端午节", {"A"}, "three characters, through the index"},
      {"评论里出现", {"E"}, "longer text found only in a comment"},
      {"hELLO wORLD", {"A"}, "Latin in mixed case, through the index"},
      {"hE", {"A"}, "Latin in mixed case, by the scan"},
      {"Zhang", {"G", "D"}, "an author's name"},
      {"zhang san", {"G", "D"}, "an author's name in another case"},
      {"不存在的词", {}, "no match, long"},
      {"无", {}, "no match, short"},
      {"\"", {"E"}, "a lone double quote"},
      {"\"hi\"", {"E"}, "a quoted word keeps its quotes"},
      {"*", {"E"}, "a lone star"},
      {"*star*", {"E"}, "stars around a word"},
      {"-", {"E"}, "a lone hyphen"},
      {"well-known", {"E"}, "a hyphenated word"},
      {"AND", {"C"}, "a query-language keyword"},
      {"and", {"C"}, "the keyword in lower case"},
      {"NEAR(a b)", {}, "a query-language group"},
      {":", {"C"}, "a column separator"},
      {"C++", {"C"}, "plus signs"},
      {"%", {"D"}, "the LIKE wildcard for any text"},
      {"_", {"D"}, "the LIKE wildcard for one character"},
      {"0%", {"D"}, "a wildcard after a digit"},
      {"\\", {}, "the escape character itself"},
      {"  粽子  ", {"A"}, "surrounding spaces do not count"},
      {"雨 伞", {"B"}, "two words: only the items holding both"},
      {"带伞   下雨", {"B"}, "words in any order, several spaces between"},
      {"端午节 world", {"A"}, "an indexed word and a Latin word"},
      {"周末 任务", {"D"}, "words on two lines of one text"},
      {"雨 粽子", {}, "every word must be there"},
  };
  // EXPECT instead of ASSERT lets the remaining queries run after a mismatch.
  for (const QueryCase& c : cases) EXPECT_EQ(keys(c.text), c.expected) << c.why << ": " << c.text;
}

TEST_P(SearchTest, EmptyTextListsEverythingNewestFirst) {
  EXPECT_EQ(keys(""), (Keys{"A", "E", "B", "G", "C", "D", "F"}));
}

struct FilterCase {
  std::string text;
  SearchFilter filter;
  Keys expected;
  const char* why;
};

// Leaving out m keeps the month unset: year(2024) takes in A (June) and E (February), year(2024,
// 6) only A.
SearchFilter year(int y, std::optional<unsigned> m = std::nullopt) {
  SearchFilter f;
  f.year = y;
  f.month = m;
  return f;
}

SearchFilter person(const std::string& uin) {
  SearchFilter f;
  f.person_uin = uin;
  return f;
}

SearchFilter kind(ItemKind k) {
  SearchFilter f;
  f.kind = k;
  return f;
}

SearchFilter pictures() {
  SearchFilter f;
  f.pictures_only = true;
  return f;
}

// Filters narrow each other and the text. 雨 alone finds E, B and F; with person 20002 only F is
// left, since that person's other item, C, lacks the word, and with year 2023 only B is left.
TEST_P(SearchTest, FiltersAloneAndCombined) {
  // A and D have pictures, but A is the owner's own post, so D remains.
  SearchFilter other_with_pictures = kind(ItemKind::other);
  other_with_pictures.pictures_only = true;
  // G is by 20003 and from a February too, but of 2023, so the year has to take part for D to come
  // out alone.
  SearchFilter leap_month = year(2020, 2);
  leap_month.person_uin = "20003";
  const std::vector<FilterCase> cases = {
      {"", year(2024), {"A", "E"}, "a year"},
      {"", year(2024, 6), {"A"}, "a month"},
      {"", year(2023, 12), {}, "a month without items"},
      {"", person("20001"), {"E", "B"}, "a person"},
      {"", pictures(), {"A", "D"}, "with pictures only"},
      {"", kind(ItemKind::own), {"A"}, "own posts"},
      {"", kind(ItemKind::guest_book), {"B"}, "guest-book"},
      {"", kind(ItemKind::forward), {"C"}, "forwards"},
      {"", kind(ItemKind::other), {"E", "G", "D", "F"}, "other"},
      {"雨", person("20002"), {"F"}, "short text and a person"},
      {"雨", year(2023), {"B"}, "short text and a year"},
      {"Zhang San", year(2020), {"D"}, "long text and a year"},
      {"", other_with_pictures, {"D"}, "kind and pictures"},
      {"", leap_month, {"D"}, "month and person"},
      {"雨", kind(ItemKind::own), {}, "text and a kind with nothing in common"},
  };
  for (const FilterCase& c : cases) EXPECT_EQ(keys(c.text, c.filter), c.expected) << c.why;
}

TEST_P(SearchTest, PagesCarryTheTotal) {
  Archive archive(dir_.archive(), ArchiveAccess::read);
  SearchQuery query;
  // Skips A and E, so the page of three holds B, G and C while the total still counts all seven
  // items.
  query.offset = 2;
  query.limit = 3;
  const SearchPage page = search(archive, query);
  EXPECT_EQ(page.total, 7);
  ASSERT_EQ(page.hits.size(), 3u);
  EXPECT_EQ(page.hits[0].id, ids_["B"]);
  // Six of the seven items are skipped, which leaves F although the limit is 3.
  query.offset = 6;
  EXPECT_EQ(search(archive, query).hits.size(), 1u);
  // An offset past the end is not an error: the page is empty and the total stays 7.
  query.offset = 40;
  EXPECT_TRUE(search(archive, query).hits.empty());
  EXPECT_EQ(search(archive, query).total, 7);
}

// A list card's merged items: exactly its text (not every text holding it),
// newest first, paged, whatever the other filters say.
TEST(SameTextSearch, ExactlyTheItemsOfOneText) {
  ScratchDir dir;
  {
    // The inner block ends the writing archive's life before the reading one is opened on the same
    // file.
    Archive archive(dir.archive(), ArchiveAccess::write);
    archive.set_owner(search_owner_uin, search_owner_name);
    const std::int64_t run = archive.begin_harvest(HarvestMode::first);
    StoredPage page;
    // Stored out of time order (2021, 2022, 2023, 2022), so the expected order cannot come from
    // the order of insertion. The text of 老王 differs from the others only by its final ！ and must
    // not be counted.
    for (const ItemSpec& spec : {spec_of("20001", "小雨", "生日快乐", make_datetime(2021, 5, 1, 8, 0)),
                                 spec_of("20002", "老王", "生日快乐！", make_datetime(2022, 5, 1, 8, 0)),
                                 spec_of("20003", "阿明", "生日快乐", make_datetime(2023, 5, 1, 8, 0)),
                                 spec_of("20004", "小林", "生日快乐", make_datetime(2022, 5, 1, 9, 0))}) {
      page.items.push_back(make_item(spec));
      page.people.push_back(page.items.back().message->user);
    }
    page.reaches_end = true;
    archive.store_page(run, page);
    archive.end_harvest(run, RunOutcome::complete, 0);
  }
  Archive archive(dir.archive(), ArchiveAccess::read);
  SearchQuery query;
  query.filter.same_text = "生日快乐";
  query.filter.year = 2030;  // not applied
  SearchPage page = search(archive, query);
  EXPECT_EQ(page.total, 3);
  std::vector<std::string> authors;
  for (const SearchHit& hit : page.hits) authors.push_back(hit.author_name);
  EXPECT_EQ(authors, (std::vector<std::string>{"阿明", "小林", "小雨"}));
  // Of the three matches, offset 2 leaves the oldest, from 2021.
  query.offset = 2;
  page = search(archive, query);
  ASSERT_EQ(page.hits.size(), 1u);
  EXPECT_EQ(page.hits[0].author_name, "小雨");
  // A mere beginning of the stored texts: an ordinary text search would find it, the whole-text
  // comparison must not.
  query.filter.same_text = "生日";
  EXPECT_EQ(search(archive, query).total, 0);
}

TEST_P(SearchTest, HitsCarryTheItemAndItsMatches) {
  Archive archive(dir_.archive(), ArchiveAccess::read);
  SearchQuery query;
  query.text = "world";
  const SearchPage page = search(archive, query);
  ASSERT_EQ(page.hits.size(), 1u);
  const SearchHit& hit = page.hits.front();
  EXPECT_EQ(hit.author_name, "阿泽");
  EXPECT_EQ(hit.kind, ItemKind::own);
  EXPECT_EQ(hit.pictures, (std::vector<std::string>{"http://img.test/a.jpg"}));
  ASSERT_EQ(hit.text_matches.size(), 1u);
  // Match ranges count bytes of the UTF-8 text, so they fit substr() directly. Here 37 bytes
  // precede the match, and the result keeps the stored capital W although the query was in lower
  // case.
  EXPECT_EQ(hit.text.substr(hit.text_matches[0].start, hit.text_matches[0].length), "World");

  query.text = "雨";
  // Each hit has to show where it matched. For 雨, item E has nothing to mark in its text or
  // comment and passes through its author name.
  for (const SearchHit& h : search(archive, query).hits) {
    EXPECT_FALSE(h.text_matches.empty() && h.author_matches.empty() && h.comment_matches.empty());
  }
  query.text = "银杏";
  // at() throws when there is no hit, so the test fails there instead of reading outside the
  // vector.
  const SearchHit comment_hit = search(archive, query).hits.at(0);
  EXPECT_TRUE(comment_hit.text_matches.empty());
  EXPECT_EQ(comment_hit.comment_matches.size(), 1u);

  query.text = "粽子 hello";
  const SearchHit words_hit = search(archive, query).hits.at(0);
  // Each word of the query gets its own range, in the order of the text: 粽子 starts at byte 22 and
  // Hello at byte 31.
  ASSERT_EQ(words_hit.text_matches.size(), 2u);
  EXPECT_EQ(words_hit.text.substr(words_hit.text_matches[0].start, words_hit.text_matches[0].length), "粽子");
  EXPECT_EQ(words_hit.text.substr(words_hit.text_matches[1].start, words_hit.text_matches[1].length),
            "Hello");
}

// Indexed, and still queued for the index (as between a harvest and its indexing).
INSTANTIATE_TEST_SUITE_P(IndexedOrQueued, SearchTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Indexed" : "Queued";
                         });

// In "aAaA" the pair at offset 1 is passed over, because the search goes on after the end of the
// match at 0. Offsets and lengths are bytes: 下 takes bytes 0 to 2, so the two 雨 start at 3 and 6.
// An empty needle, or one longer than the text, matches nothing.
TEST(MatchRanges, NonOverlappingAndCaseBlind) {
  EXPECT_EQ(find_matches("aAaA", "aa"), (std::vector<MatchRange>{{0, 2}, {2, 2}}));
  EXPECT_EQ(find_matches("下雨雨", "雨"), (std::vector<MatchRange>{{3, 3}, {6, 3}}));
  EXPECT_TRUE(find_matches("abc", "").empty());
  EXPECT_TRUE(find_matches("ab", "abc").empty());
}

}  // namespace
