// SPDX-License-Identifier: GPL-3.0-or-later
// The shapes the real service sends: items left with unclosed elements, text
// in the info block, month-day and future-looking times, exact data (abstime,
// ids, comment counts), control characters in the escapes, and entries that
// hold no readable item. One case per shape; each reads a whole answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/datetime.hpp"
#include "parsing/feed_page.hpp"
#include "tools/zone_sim/feed_generator.hpp"

using namespace tessaly;

namespace {

DateTime fixed_now() {
  return make_datetime(2024, 3, 5, 9, 0, 0);
}

Endpoints test_endpoints() {
  Endpoints e;
  e.avatar_host = "http://avatar.test";
  e.profile_host = "https://user.test";
  return e;
}

struct Read {
  PageReading page;
  std::vector<FeedItem> items;
};

Read read(const std::string& body) {
  Read r;
  ItemSink sink;
  sink.on_item = [&](FeedItem item) { r.items.push_back(std::move(item)); };
  r.page = read_page_items(body, test_endpoints(), sink, &fixed_now);
  return r;
}

// One payload entry around `html`, escaped the service's way; `fields` go
// before the html string.
std::string entry(const std::string& html, const std::string& fields = "") {
  return "{appid:'311'," + fields + "html:'" + sim::escape_item_html(html) + "',opuin:'1',flag:'0'}";
}

std::string answer(const std::vector<std::string>& entries) {
  std::string body = "_Callback({\"code\":0,\"data\":{data:[";
  for (std::size_t i = 0; i < entries.size(); ++i) body += (i ? "," : "") + entries[i];
  return body + "],main:{hasMoreFeeds:false,dayspac:0,total:0,attach:''}}});";
}

// An answer without entries: the items' HTML only, cut out as a whole.
std::string bare_answer(const std::string& html) {
  return "xxxxxhtml:'" + sim::escape_item_html(html) + std::string(37, ' ');
}

std::string item(const std::string& name, const std::string& time, const std::string& body,
                 const std::string& extra_open = "") {
  return "<li class=\"f-single f-s-s\"><div class=\"f-single-head\"><a class=\"f-name q_namecard\" "
         "link=\"nameCard_10001\">" +
         name + "</a><div class=\"info-detail\">" + time +
         "</div></div><div class=\"f-single-content\"><div class=\"f-info\">" + body + "</div></div>" +
         extra_open + "</li>";
}

const char* comment_block =
    "<div class=\"comments-content font-b\">乙：好的<span class=\"ui-mr10 state\">"
    "今天 08:00</span></div>";

}  // namespace

// Three items, the first leaving two <div>s open and without a comment, the
// second with one: the parser nests the rest inside the first, and a reading
// that took the first match anywhere gave the first item the second's
// comment and picture. Read whole (no entries) and entry by entry.
TEST(RealShapes, ItemsLeftOpenKeepTheirOwnParts) {
  const std::string first = item("甲", "今天 08:30", "<p class=\"txt-box-title ellipsis-one\">一</p>",
                                 "<div class=\"op\"><div class=\"op-list\">");
  const std::string second = item("乙", "今天 08:20",
                                  "<p class=\"txt-box-title ellipsis-one\">二</p><a class=\"img-item\">"
                                  "<img src=\"http://p.test/2/m&ek=1&kp=1\"></a>",
                                  comment_block);
  const std::string third = item("丙", "今天 08:10", "<p class=\"txt-box-title ellipsis-one\">三</p>");
  for (const std::string& body :
       {bare_answer(first + second + third), answer({entry(first + second + third)})}) {
    const Read r = read(body);
    ASSERT_EQ(r.items.size(), 3u);
    EXPECT_EQ(r.page.records, 3u);
    EXPECT_EQ(r.page.lost(), 0u);
    const char* texts[] = {"一", "二", "三"};
    const char* names[] = {"甲", "乙", "丙"};
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(r.items[k].message->content, texts[k]) << k;
      EXPECT_EQ(r.items[k].message->user->username, names[k]) << k;
      EXPECT_EQ(r.items[k].text, texts[k]) << k;
    }
    EXPECT_FALSE(r.items[0].message->comment);
    EXPECT_TRUE(r.items[0].pictures.empty());
    EXPECT_FALSE(r.items[0].message->images);
    ASSERT_TRUE(r.items[1].message->comment);
    EXPECT_EQ(r.items[1].pictures.size(), 1u);
    EXPECT_FALSE(r.items[2].message->comment);
  }
}

TEST(RealShapes, TableOfItemShapes) {
  struct Case {
    const char* name;
    std::string body;  // the whole answer
    std::optional<std::string> content;
    std::string text;
    std::optional<DateTime> time;  // the item's own time
    std::optional<DateTime> list_time;
  } cases[] = {
      {"text in the info block, with line breaks and an emoticon",
       answer({entry(item("甲", "今天 08:00", "第一行<br>第二行<img src=\"e.gif\" alt=\"[em]e100[/em]\">"))}),
       "第一行第二行", "第一行\n第二行", make_datetime(2024, 3, 5, 8, 0), make_datetime(2024, 3, 5, 8, 0)},
      {"month-day with a clock, after now: last year's",
       answer({entry(item("甲", "12-25 08:00", "<p class=\"txt-box-title ellipsis-one\">圣诞</p>"))}), "圣诞",
       "圣诞", make_datetime(2023, 12, 25, 8, 0), make_datetime(2023, 12, 25, 8, 0)},
      {"month-day of this year",
       answer({entry(item("甲", "03-01", "<p class=\"txt-box-title ellipsis-one\">三月</p>"))}), "三月",
       "三月", make_datetime(2024, 3, 1), make_datetime(2024, 3, 1)},
      {"a clock time later than now is yesterday's",
       answer({entry(item("甲", "23:05", "<p class=\"txt-box-title ellipsis-one\">夜</p>"))}), "夜", "夜",
       make_datetime(2024, 3, 4, 23, 5), make_datetime(2024, 3, 4, 23, 5)},
      {"an unreadable time text gives way to abstime",
       answer({entry(item("甲", "很久以前", "<p class=\"txt-box-title ellipsis-one\">旧</p>"),
                     "abstime:'1700000000',")}),
       "旧", "旧", local_from_unix(1700000000), local_from_unix(1700000000)},
      {"a post of pictures only keeps its own time",
       answer({entry(item("甲", "今天 07:00", "<a class=\"img-item\"><img src=\"http://p.test/1\"></a>"))}),
       std::nullopt, "", make_datetime(2024, 3, 5, 7, 0), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = read(c.body);
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.page.lost(), 0u);
    const FeedItem& got = r.items[0];
    EXPECT_EQ(got.message->content, c.content);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.time, c.time);
    EXPECT_EQ(got.message->time, c.list_time);
  }
}

TEST(RealShapes, ExactDataFromTheEntryAndTheMarkup) {
  const std::string forward =
      "<li class=\"f-single f-s-s\"><i name=\"feed_data\" data-tid=\"abc123\" data-abstime=\"1709600000\" "
      "data-origtid=\"orig9\"></i><div class=\"info-detail\">今天 08:00</div>"
      "<p class=\"txt-box-title ellipsis-one\">转发：好文</p></li>";
  const std::string plain = item("甲", "今天 07:00", "<p class=\"txt-box-title ellipsis-one\">早</p>");
  const Read r = read(answer({entry(forward), entry(plain, "key:'k77',abstime:'1709590000',cmtnum:'4',")}));
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].id, "abc123");
  EXPECT_EQ(r.items[0].abstime, 1709600000);
  EXPECT_EQ(r.items[0].original_id, "orig9");
  EXPECT_EQ(r.items[0].comment_count, std::nullopt);
  EXPECT_EQ(r.items[1].id, "k77");
  EXPECT_EQ(r.items[1].abstime, 1709590000);
  EXPECT_EQ(r.items[1].original_id, "");
  EXPECT_EQ(r.items[1].comment_count, 4);
  // The time text stays the list's time; abstime is kept beside it.
  EXPECT_EQ(r.items[1].message->time, make_datetime(2024, 3, 5, 7, 0));
}

// A \u0000 in one item's text cut the whole page short (10 served, 4 read).
TEST(RealShapes, ControlCharactersInEscapesDoNotCutThePage) {
  std::vector<std::string> entries;
  for (int k = 0; k < 10; ++k) {
    std::string text = "第" + std::to_string(k) + "条";
    std::string e =
        entry(item("甲", "今天 08:00", "<p class=\"txt-box-title ellipsis-one\">" + text + "</p>"));
    if (k == 3) e.replace(e.find(text), text.size(), text + "\\u0000\\u0001尾");
    entries.push_back(e);
  }
  const std::string body = answer(entries);
  const Read r = read(body);
  EXPECT_EQ(r.page.records, 10u);
  ASSERT_EQ(r.items.size(), 10u);
  EXPECT_EQ(r.items[3].message->content, "第3条尾");
  // The payload extraction of the whole answer drops them as well.
  ItemSink sink;
  std::size_t whole = 0;
  sink.on_message = [&](MessagePtr) { ++whole; };
  extract_items(process_old_html(body), test_endpoints(), sink, &fixed_now);
  EXPECT_EQ(whole, 10u);
}

// An entry that holds no readable item is counted as lost, never skipped.
TEST(RealShapes, EntriesWithoutAReadableItemAreCountedAsLost) {
  const std::string good = item("甲", "今天 08:00", "<p class=\"txt-box-title ellipsis-one\">好</p>");
  const Read r = read(answer({entry(good), entry("<div>不是条目</div>"), entry(""), entry(good)}));
  EXPECT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.page.records, 4u);
  EXPECT_EQ(r.page.lost(), 2u);
  // Without entries, the li.f-single tags are what the answer holds.
  EXPECT_EQ(count_item_tags("<li class='f-single f-s-s'><LI class=\"f-single f-s-s\" id=x><li class=\"x\">"
                            "<li class=f-single>"),
            2u);
}

// Whatever the answer, no crash and every item accounted for.
TEST(RealShapes, HostileAnswersAreAccountedFor) {
  const std::string good = item("甲", "今天 08:00", "<p class=\"txt-box-title ellipsis-one\">好</p>");
  const std::string answers[] = {
      "html:'",
      "{html:'\\x3Cli class=\\x22f-single f-s-s\\x22\\x3E",  // unterminated string
      answer({entry(good + "</div></div></li></ul>" + good)}),
      answer({entry(std::string(2000, '<') + good)}),
      answer({"{key:'a',abstime:'-5',cmtnum:'x',html:'" + sim::escape_item_html(good) + "'}"}),
  };
  for (const std::string& body : answers) {
    const Read r = read(body);
    EXPECT_EQ(r.page.extracted, r.items.size());
    EXPECT_EQ(r.page.records, r.page.extracted + r.page.lost());
    for (const FeedItem& i : r.items) EXPECT_FALSE(i.abstime && *i.abstime < 0);
  }
}
