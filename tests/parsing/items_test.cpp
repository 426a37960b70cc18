// SPDX-License-Identifier: GPL-3.0-or-later
// Item extraction: selectors, class rule, texts, links, pictures, order.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/datetime.hpp"
#include "parsing/feed_page.hpp"

using namespace tessaly;

namespace {

// Checks extract_items() on plain HTML, without the decoding of an answer in front of it. Item
// describes one feed entry by its parts and html() writes it out; page() wraps several into a
// list, and run() parses the page and gathers authors, messages and the order of callbacks. Tests
// change single fields of an otherwise complete item, or write the HTML by hand where Item cannot
// express the case. Relative times count from this clock, so 今天 is 5 March 2024 and 昨天 is 4 March.
DateTime fixed_now() {
  return make_datetime(2024, 3, 5, 14, 30, 15, 123456);
}

// The two hosts differ, so a mix-up of avatar and profile address would show in the full item
// test.
Endpoints test_endpoints() {
  Endpoints e;
  e.avatar_host = "http://avatar.test";
  e.profile_host = "https://user.test";
  return e;
}

// Keeps the pointers as handed over, so a test can check that a message and its author callback
// share one user object.
struct Collected {
  std::vector<UserPtr> friends;
  std::vector<MessagePtr> messages;
  std::vector<std::string> events;  // "friend:<uin>" and "message" in order
};

Collected run(const std::string& html) {
  Collected c;
  ItemSink sink;
  sink.on_friend = [&](UserPtr u) {
    // The uin is read before the move below, which leaves u empty.
    c.events.push_back("friend:" + u->uin);
    c.friends.push_back(std::move(u));
  };
  sink.on_message = [&](MessagePtr m) {
    c.events.push_back("message");
    c.messages.push_back(std::move(m));
  };
  extract_items(html, test_endpoints(), sink, &fixed_now);
  return c;
}

// One feed item in the service's markup, with optional parts.
struct Item {
  std::string link = "http://u/123456789";  // nine characters, then the uin
  // False leaves the attribute out altogether, which is a different input from an empty link.
  bool has_link = true;
  std::string name = "小明";
  std::string time = "今天 12:30";
  bool has_time = true;
  std::string text = "今天天气不错";
  bool has_text = true;
  // Empty leaves the label out.
  std::string state;
  std::string image;  // the img src; "" = no image anchor
  // This anchor is written after the one for image, so it is the item's first only while image is
  // empty.
  bool anchor_without_img = false;
  std::string comment;  // inner HTML of the comment block; "" = none

  // The values are pasted in without escaping, so a test can put tags and entities into the name,
  // time, text and comment.
  std::string html() const {
    std::string h = "<li class=\"f-single f-s-s\"><div class=\"f-single-head f-aside\">";
    h += "<a class=\"f-name q_namecard\"";
    if (has_link) h += " link=\"" + link + "\"";
    h += " href=\"#\">" + name + "</a>";
    if (!state.empty()) h += "<span class=\"ui-mr10 state\">" + state + "</span>";
    if (has_time) h += "<div class=\"info-detail\">" + time + "</div>";
    h += "</div><div class=\"f-single-content f-wrap\">";
    if (has_text) h += "<p class=\"txt-box-title ellipsis-one\">" + text + "</p>";
    if (!image.empty()) h += "<a class=\"img-item\" href=\"#\"><img src=\"" + image + "\"></a>";
    if (anchor_without_img) h += "<a class=\"img-item\" href=\"#\"><span>图</span></a>";
    h += "</div>";
    if (!comment.empty()) h += "<div class=\"comments-content font-b\">" + comment + "</div>";
    h += "</li>";
    return h;
  }
};

// The between text follows each item, the last one included.
std::string page(const std::vector<Item>& items, const std::string& between = "") {
  std::string h = "<ul>";
  for (const auto& i : items) h += i.html() + between;
  return h + "</ul>";
}

}  // namespace

TEST(ExtractItems, FullItem) {
  Item item;
  item.state = "转发";
  item.image = "http://img.test/a/m&ek=1&kp=1!/m/x.jpg";
  item.comment = "<span class=\"ui-mr10 state\">昨天 08:05</span>小红：好的&nbsp;！";
  const auto c = run(page({item}));
  ASSERT_EQ(c.messages.size(), 1u);
  const Message& m = *c.messages[0];
  ASSERT_TRUE(m.user);
  EXPECT_EQ(m.user->uin, "123456789");
  EXPECT_EQ(m.user->username, "小明");
  EXPECT_EQ(m.user->avatar_url, "http://avatar.test/g?b=qq&nk=123456789&s=100");
  EXPECT_EQ(m.user->link, "https://user.test/123456789/");
  // The comment's time span has the same class as the state label. The label comes first in the
  // document, so it gives the type.
  EXPECT_EQ(m.type, "转发");
  EXPECT_EQ(m.time, make_datetime(2024, 3, 5, 12, 30));
  EXPECT_EQ(m.content, "今天天气不错");
  // Both size markers change from m to s: the one before &ek=1&kp=1 and the one after the
  // exclamation mark.
  EXPECT_EQ(m.images, "http://img.test/a/s&ek=1&kp=1!/s/x.jpg");
  ASSERT_TRUE(m.comment);
  EXPECT_EQ(m.comment->user, m.user);
  // 昨天 counts back one day from the fixed clock.
  EXPECT_EQ(m.comment->time, make_datetime(2024, 3, 4, 8, 5));
  // The content is the text of the whole block, its time included. The no-break space (C2 A0)
  // stays here, unlike in a message's own time and text.
  EXPECT_EQ(m.comment->content, "昨天 08:05小红：好的\xc2\xa0！");
  ASSERT_EQ(c.friends.size(), 1u);
  EXPECT_EQ(c.friends[0], m.user);
}

TEST(ExtractItems, AuthorLinkCases) {
  // The uin is the link without its first nine characters. A link of nine or fewer leaves an empty
  // uin, while an empty or missing link gives the fixed 123456.
  struct Case {
    const char* link;
    bool has_link;
    const char* uin;
  } cases[] = {
      {"abcdefghi987654321", true, "987654321"},
      {"一二三四五六七八九42", true, "42"},  // nine code points, not bytes
      {"", true, "123456"},
      {"", false, "123456"},
      {"123456789", true, ""},
      {"12345", true, ""},
  };
  for (const auto& k : cases) {
    Item item;
    item.link = k.link;
    item.has_link = k.has_link;
    const auto c = run(page({item}));
    ASSERT_EQ(c.messages.size(), 1u);
    // Even an empty uin comes with a user object.
    ASSERT_TRUE(c.messages[0]->user);
    EXPECT_EQ(c.messages[0]->user->uin, k.uin) << k.link;
  }
}

TEST(ExtractItems, TimeAndTextOnlyTogether) {
  Item no_text;
  no_text.has_text = false;
  Item no_time;
  no_time.has_time = false;
  const auto c = run(page({no_text, no_time}));
  ASSERT_EQ(c.messages.size(), 2u);
  // One item has only a time and the other only a text. Either gap drops both values, so the half
  // that was present must not appear.
  for (const auto& m : c.messages) {
    EXPECT_FALSE(m->time);
    EXPECT_FALSE(m->content);
    EXPECT_TRUE(m->user);  // still handed over, with its author
  }
}

TEST(ExtractItems, NoBreakSpacesInTimeAndTextBecomeSpaces) {
  Item item;
  item.time = "昨天&nbsp;09:15";
  // The literal is split because b is a hex digit: written in one piece, the escape would be read
  // as \xa0b.
  item.text =
      "a&nbsp;\xc2\xa0"
      "b";
  const auto c = run(page({item}));
  ASSERT_EQ(c.messages.size(), 1u);
  EXPECT_EQ(c.messages[0]->time, make_datetime(2024, 3, 4, 9, 15));
  // The entity and the raw character each become one space, and the two are not collapsed.
  EXPECT_EQ(c.messages[0]->content, "a  b");
}

TEST(ExtractItems, TextOfElement) {
  Item item;
  item.text = "  <b>粗</b>&lt;x&gt;<!-- hidden -->&amp;<![CDATA[c]]><i> <u>深</u></i> ";
  item.name = "<span>小</span>明";
  const auto c = run(page({item}));
  ASSERT_EQ(c.messages.size(), 1u);
  // Entities decoded, comments left out, nothing trimmed.
  const std::string content = *c.messages[0]->content;
  EXPECT_EQ(content.substr(0, 2), "  ");
  // Compared in parts, not as a whole, so the test does not fix what becomes of the CDATA section.
  EXPECT_NE(content.find("粗<x>&"), std::string::npos) << content;
  EXPECT_EQ(content.find("hidden"), std::string::npos) << content;
  EXPECT_NE(content.find(" 深 "), std::string::npos) << content;
  // The name is gathered across the nested span.
  EXPECT_EQ(c.messages[0]->user->username, "小明");
}

TEST(ExtractItems, PictureUrl) {
  // Only a lower-case m counts as a size marker. The first row has two and both change, while the
  // upper-case row and the plain address come through as they are.
  struct Case {
    const char* src;
    std::optional<std::string> stored;
  } cases[] = {
      {"http://p.test/a!/m/b!/m/c.jpg", "http://p.test/a!/s/b!/s/c.jpg"},
      {"http://p.test/x/m&ek=1&kp=1", "http://p.test/x/s&ek=1&kp=1"},
      {"http://p.test/M&ek=1&kp=1!/M/", "http://p.test/M&ek=1&kp=1!/M/"},
      {"http://p.test/plain.png", "http://p.test/plain.png"},
  };
  for (const auto& k : cases) {
    Item item;
    item.image = k.src;
    const auto c = run(page({item}));
    ASSERT_EQ(c.messages.size(), 1u);
    EXPECT_EQ(c.messages[0]->images, k.stored) << k.src;
  }
  // An empty src or none at all: no picture.
  const auto c =
      run("<li class=\"f-single f-s-s\"><a class=\"img-item\"><img src=\"\"></a></li>"
          "<li class=\"f-single f-s-s\"><a class=\"img-item\"><img></a></li>");
  // An item without a usable picture is still handed over as a message.
  ASSERT_EQ(c.messages.size(), 2u);
  EXPECT_FALSE(c.messages[0]->images);
  EXPECT_FALSE(c.messages[1]->images);
}

TEST(ExtractItems, AnchorWithoutImageMeansNoPictureAndTheRestIsRead) {
  Item first;
  first.anchor_without_img = true;
  first.text = "一";
  Item second;
  second.text = "二";
  second.image = "http://p.test/2.jpg";
  // The second item shows that a missing img does not stop the reading of the page.
  const auto c = run(page({first, second}));
  ASSERT_EQ(c.messages.size(), 2u);
  EXPECT_FALSE(c.messages[0]->images);
  EXPECT_EQ(c.messages[0]->content, "一");
  EXPECT_EQ(c.messages[1]->images, "http://p.test/2.jpg");
}

TEST(ExtractItems, CommentBlock) {
  // No comment time span: no time; the whole block's text is the content.
  Item no_time;
  no_time.comment = "小红：<b>好</b>";
  // Without a block the message has no comment at all.
  Item none;
  // The only state label of the item lies in its comment block.
  Item state_in_comment;
  state_in_comment.comment = "<span class=\"ui-mr10 state\">3月1日 10:00</span>x";
  const auto c = run(page({no_time, none, state_in_comment}));
  ASSERT_EQ(c.messages.size(), 3u);
  ASSERT_TRUE(c.messages[0]->comment);
  EXPECT_FALSE(c.messages[0]->comment->time);
  EXPECT_EQ(c.messages[0]->comment->content, "小红：好");
  EXPECT_FALSE(c.messages[1]->comment);
  EXPECT_FALSE(c.messages[1]->type);
  // The type is taken from the first state span anywhere in the item. Here that is the comment's
  // time, so the time text becomes the type as well.
  EXPECT_EQ(c.messages[2]->type, "3月1日 10:00");
  // The text names no year; it comes from the clock.
  EXPECT_EQ(c.messages[2]->comment->time, make_datetime(2024, 3, 1, 10, 0));
}

TEST(ExtractItems, ClassRule) {
  // A class value of two words is compared as a whole once its white space is trimmed and
  // collapsed. Order, extra words and letter case therefore all count.
  struct Case {
    const char* li_class;
    bool found;
  } cases[] = {
      {"f-single f-s-s", true},  {"  f-single \t f-s-s  ", true},
      {"f-s-s f-single", false}, {"f-single f-s-s extra", false},
      {"f-single", false},       {"F-single f-s-s", false},
  };
  for (const auto& k : cases) {
    const auto c = run(std::string("<li class=\"") + k.li_class + "\"><p>x</p></li>");
    EXPECT_EQ(c.messages.size(), k.found ? 1u : 0u) << k.li_class;
  }
  // A one-word value matches any element that has the word among its classes.
  const auto c =
      run("<li class=\"f-single f-s-s\"><div class=\"a info-detail b\">今天 01:02</div>"
          "<p class=\"txt-box-title ellipsis-one\">t</p></li>"
          "<li class=\"f-single f-s-s\"><div class=\"info-details\">今天 01:02</div>"
          "<p class=\"txt-box-title  ellipsis-one\">t</p></li>"
          "<li class=\"f-single f-s-s\"><div class=\"info-detail\">今天 01:02</div>"
          "<p class=\"txt-box-title ellipsis-one x\">t</p></li>");
  ASSERT_EQ(c.messages.size(), 3u);
  // The item needs its text element too, since a time without a text would be dropped.
  EXPECT_EQ(c.messages[0]->time, make_datetime(2024, 3, 5, 1, 2));
  EXPECT_FALSE(c.messages[1]->time);     // no info-detail element
  EXPECT_FALSE(c.messages[2]->content);  // no text element
  // Tag and attribute names are read case-insensitively, as HTML has them.
  const auto u =
      run("<LI CLASS=\"f-single f-s-s\"><A Class=\"f-name q_namecard\" LINK=\"123456789007\">x</A></LI>");
  ASSERT_EQ(u.messages.size(), 1u);
  ASSERT_TRUE(u.messages[0]->user);
  // The link's first nine characters are cut as usual; the leading zeros stay because the uin is
  // text.
  EXPECT_EQ(u.messages[0]->user->uin, "007");
  // Tags matter: a span with the author's classes is no author.
  const auto d = run("<li class=\"f-single f-s-s\"><span class=\"f-name q_namecard\">x</span></li>");
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_FALSE(d.messages[0]->user);
  EXPECT_TRUE(d.friends.empty());
}

TEST(ExtractItems, FirstMatchInDocumentOrder) {
  const auto c =
      run("<li class=\"f-single f-s-s\">"
          "<div><a class=\"f-name q_namecard\" link=\"123456789111\">甲</a></div>"
          "<a class=\"f-name q_namecard\" link=\"123456789222\">乙</a>"
          "<div class=\"info-detail\">今天 01:00</div><div class=\"info-detail\">今天 02:00</div>"
          "<p class=\"txt-box-title ellipsis-one\">一</p><p class=\"txt-box-title ellipsis-one\">二</p>"
          "</li>");
  ASSERT_EQ(c.messages.size(), 1u);
  // Position in the document decides, not depth: 甲 lies one level deeper than 乙 but comes earlier.
  EXPECT_EQ(c.messages[0]->user->username, "甲");
  EXPECT_EQ(c.messages[0]->time, make_datetime(2024, 3, 5, 1, 0));
  EXPECT_EQ(c.messages[0]->content, "一");
  // The second author anchor is not reported either.
  EXPECT_EQ(c.friends.size(), 1u);
}

TEST(ExtractItems, EachAuthorBeforeItsMessageInDocumentOrder) {
  Item a;
  a.link = "123456789111";
  Item b;
  b.has_link = false;
  // The script between the items contains the letters of an li tag, which must not be taken for
  // another item.
  const auto c = run(page({a, b}, "<script>var x = '<li>';</script>text between") +
                     "<li class=\"f-single f-s-s\"><p>no author</p></li>");
  // The item without an author still gives a message, with no friend event before it.
  EXPECT_EQ(c.events,
            (std::vector<std::string>{"friend:111", "message", "friend:123456", "message", "message"}));
}

TEST(ExtractItems, ReceiverFailureStopsThePageAndKeepsWhatWasHandedOver) {
  std::vector<Item> items(3);
  items[0].text = "one";
  items[1].text = "two";
  items[2].text = "three";
  std::vector<std::string> seen;
  std::vector<std::string> friends;
  ItemSink sink;
  sink.on_friend = [&](UserPtr u) { friends.push_back(u->username); };
  sink.on_message = [&](MessagePtr m) {
    // The exception has to pass through extract_items() to the caller. The third item is then not
    // reached, so neither its author nor its text is recorded.
    if (*m->content == "two") throw std::runtime_error("receiver failed");
    seen.push_back(*m->content);
  };
  EXPECT_THROW(extract_items(page(items), test_endpoints(), sink, &fixed_now), std::runtime_error);
  EXPECT_EQ(seen, std::vector<std::string>{"one"});
  EXPECT_EQ(friends.size(), 2u);  // the failing item's author was already given
}

TEST(ExtractItems, EmptyAndItemlessPages) {
  EXPECT_TRUE(run("").messages.empty());
  EXPECT_TRUE(run("   ").messages.empty());
  // An li without the feed item's classes is ignored.
  EXPECT_TRUE(run("<li>not a feed item</li>").messages.empty());
  // Stray and unclosed tags are tolerated.
  const auto c =
      run("</div><li class=\"f-single f-s-s\"><p class=\"txt-box-title ellipsis-one\">"
          "<b>open<div class=\"info-detail\">今天 01:00");
  ASSERT_EQ(c.messages.size(), 1u);
  EXPECT_EQ(c.messages[0]->content, "open今天 01:00");  // the div stays inside the p
  EXPECT_EQ(c.messages[0]->time, make_datetime(2024, 3, 5, 1, 0));
}

TEST(ExtractItems, WithoutACallbackNothingBreaks) {
  Item item;
  // None of the callbacks is set here, so the extractor has to test each one before calling it.
  EXPECT_NO_THROW(extract_items(page({item}), test_endpoints(), ItemSink{}, &fixed_now));
}
