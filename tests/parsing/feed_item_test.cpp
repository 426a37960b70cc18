// SPDX-License-Identifier: GPL-3.0-or-later
// What the archive keeps of each feed item beside its list record: the text
// with its line breaks, every picture, the time texts. Read from whole feeds
// answers, since line breaks depend on the escaping as much as on the markup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/datetime.hpp"
#include "parsing/feed_page.hpp"

using namespace tessaly;

namespace {

// Builds small feeds answers by hand and checks the FeedItem values read from them. The helpers
// nest: elements go into item(), items joined by commas go into answer(), and read() passes the
// result through process_old_html() and extract_items(). read() collects full items and logs the
// order of all callbacks, while read_messages() asks for list records only, so the last test can
// compare both readings of one body. The clock is this fixed moment, so the tests do not depend on
// the day they run.
DateTime fixed_now() {
  return make_datetime(2024, 3, 5, 14, 30, 15, 123456);
}

// A feeds answer around the given item HTML, written the way the service
// escapes it inside html:'...' (the caller writes the escapes).
std::string answer(const std::string& escaped_items) {
  return "_Callback({\"code\":0,\"data\":{data:[{appid:'311',html:'" + escaped_items +
         "',opuin:'1',flag:'0'}],main:{hasMoreFeeds:false,dayspac:0,total:0,attach:''}}});";
}

// The doubled backslash leaves the four characters \x3C in the answer, which process_old_html()
// has to undo. A plain < here would leave that step untested.
std::string item(const std::string& inner) {
  return "\\x3Cli class=\\x22f-single f-s-s\\x22\\x3E" + inner + "\\x3C\\/li\\x3E";
}

std::string text_element(const std::string& text) {
  return "\\x3Cp class=\\x22txt-box-title ellipsis-one\\x22\\x3E" + text + "\\x3C\\/p\\x3E";
}

std::string time_element(const std::string& text) {
  return "\\x3Cdiv class=\\x22info-detail\\x22\\x3E" + text + "\\x3C\\/div\\x3E";
}

// The src is pasted in as it is, so the caller writes its slashes as \/ and an ampersand as \x26.
std::string picture_anchor(const std::string& src) {
  return "\\x3Ca class=\\x22img-item\\x22\\x3E\\x3Cimg src=\\x22" + src + "\\x22\\x3E\\x3C\\/a\\x3E";
}

struct Read {
  std::vector<FeedItem> items;
  std::vector<std::string> events;
};

// All three callbacks are set, so events also shows which of them are called when on_item is
// present.
Read read(const std::string& body) {
  Read r;
  ItemSink sink;
  sink.on_friend = [&](UserPtr) { r.events.push_back("friend"); };
  sink.on_message = [&](MessagePtr) { r.events.push_back("message"); };
  sink.on_item = [&](FeedItem i) {
    r.events.push_back("item");
    r.items.push_back(std::move(i));
  };
  extract_items(process_old_html(body), Endpoints{}, sink, &fixed_now);
  return r;
}

// Leaves on_item unset, so the extractor hands over plain list records through on_message.
std::vector<MessagePtr> read_messages(const std::string& body) {
  std::vector<MessagePtr> out;
  ItemSink sink;
  sink.on_message = [&](MessagePtr m) { out.push_back(std::move(m)); };
  extract_items(process_old_html(body), Endpoints{}, sink, &fixed_now);
  return out;
}

}  // namespace

TEST(FeedItemText, LineBreaksOfThePageStayLineBreaks) {
  // Each row gives one text in both readings. The archive's text turns br elements and escaped
  // breaks into \n, while the list record drops the br and keeps escaped breaks as they came, \r
  // included. A newline standing raw in the answer is mere white space and collapses with its
  // neighbours into one space.
  struct Case {
    const char* name;
    std::string escaped_text;
    std::string text;     // the archive's text
    std::string content;  // the list record, as ever
  } cases[] = {
      {"br elements", "一\\x3Cbr\\x3E二\\x3Cbr\\/\\x3E三", "一\n二\n三", "一二三"},
      {"escaped line breaks", "一\\n二\\r\\n三\\r四", "一\n二\n三\n四", "一\n二\r\n三\r四"},
      {"empty lines kept", "一\\x3Cbr\\x3E\\x3Cbr\\x3E二", "一\n\n二", "一二"},
      {"raw breaks and spaces collapse", "一\n\n  二\\t三", "一 二\t三", "一 二\t三"},
      {"no-break spaces", "一\\x26nbsp;二\\x3Cbr\\x3E三", "一 二\n三", "一 二三"},
      {"break inside inline markup", "\\x3Cb\\x3E一\\x3Cbr\\x3E\\x3C\\/b\\x3E二", "一\n二", "一二"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Read r = read(answer(item(time_element("今天 12:30") + text_element(k.escaped_text))));
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].text, k.text);
    EXPECT_EQ(r.items[0].message->content, k.content);
  }
}

TEST(FeedItemPictures, EveryPictureAnchorInPageOrderAsGiven) {
  const std::string a = "http:\\/\\/p.test\\/psc\\/1\\/a!\\/m\\/photo.jpg";
  const std::string b = "http:\\/\\/p.test\\/qzone_pic\\/1\\/b\\/m\\x26ek=1\\x26kp=1";
  // Has the anchor's class but no img. It adds nothing to pictures, but as the first anchor of the
  // third item it leaves the list record without an image.
  const std::string empty_anchor =
      "\\x3Ca class=\\x22img-item\\x22\\x3E\\x3Cspan\\x3E图\\x3C\\/span\\x3E\\x3C\\/a\\x3E";
  // The first item shows picture a twice, because repeated pictures have to be kept and not
  // merged.
  const Read r =
      read(answer(item(time_element("今天 12:30") + text_element("三张") + picture_anchor(a) + empty_anchor +
                       picture_anchor(b) + picture_anchor(a)) +
                  "," + item(text_element("没有图片")) + "," + item(empty_anchor + picture_anchor(b))));
  ASSERT_EQ(r.items.size(), 3u);
  EXPECT_EQ(r.items[0].pictures, (std::vector<std::string>{"http://p.test/psc/1/a!/m/photo.jpg",
                                                           "http://p.test/qzone_pic/1/b/m&ek=1&kp=1",
                                                           "http://p.test/psc/1/a!/m/photo.jpg"}));
  EXPECT_EQ(r.items[0].message->images, "http://p.test/psc/1/a!/s/photo.jpg");  // the first, small
  EXPECT_TRUE(r.items[1].pictures.empty());
  EXPECT_FALSE(r.items[1].message->images);
  // The list record reads the first anchor only; the archive every picture.
  EXPECT_EQ(r.items[2].pictures, (std::vector<std::string>{"http://p.test/qzone_pic/1/b/m&ek=1&kp=1"}));
  EXPECT_FALSE(r.items[2].message->images);
}

TEST(FeedItemTimes, TimeTextsAsShown) {
  // The comment's time sits in a state span inside the comment block; its no-break space has to
  // come out as a plain one.
  const std::string comment =
      "\\x3Cdiv class=\\x22comments-content font-b\\x22\\x3E小红：好\\x3Cspan class=\\x22ui-mr10 "
      "state\\x22\\x3E昨天\\x26nbsp;08:05\\x3C\\/span\\x3E\\x3C\\/div\\x3E";
  const Read r = read(answer(item(time_element("3分钟前") + text_element("x") + comment) + "," +
                             item(time_element("今天\\x26nbsp;12:30")) + "," + item(text_element("y"))));
  ASSERT_EQ(r.items.size(), 3u);
  EXPECT_EQ(r.items[0].time_text, "3分钟前");
  EXPECT_EQ(r.items[0].comment_time_text, "昨天 08:05");
  // A time without a text: the list record has neither, the archive keeps the text as shown.
  EXPECT_EQ(r.items[1].time_text, "今天 12:30");
  EXPECT_FALSE(r.items[1].message->time);
  // A missing time text is an empty string here, not an absent value.
  EXPECT_EQ(r.items[1].comment_time_text, "");
  EXPECT_EQ(r.items[2].time_text, "");
  EXPECT_EQ(r.items[2].text, "y");
}

TEST(FeedItemSink, ItemsReplaceMessagesAndCarryTheSameRecord) {
  // The uin is what follows the first nine characters of link: nameCard_ has nine, which leaves
  // 42.
  const std::string author =
      "\\x3Ca class=\\x22f-name q_namecard\\x22 link=\\x22nameCard_42\\x22\\x3E甲\\x3C\\/a\\x3E";
  const std::string body =
      answer(item(author + time_element("昨天 10:00") + text_element("一\\x3Cbr\\x3E二") +
                  picture_anchor("http:\\/\\/p.test\\/a!\\/m\\/x.jpg")) +
             "," + item(author + text_element("三")));
  const Read r = read(body);
  // Each author comes before its item, and no "message" appears: with on_item set, on_message is
  // not called.
  EXPECT_EQ(r.events, (std::vector<std::string>{"friend", "item", "friend", "item"}));
  const auto messages = read_messages(body);
  ASSERT_EQ(messages.size(), r.items.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const Message& want = *messages[i];
    const Message& got = *r.items[i].message;
    // Both items have an author element, so user can be dereferenced on either side.
    EXPECT_EQ(got.user->uin, want.user->uin);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.content, want.content);
    EXPECT_EQ(got.images, want.images);
    // The two readings build separate comment objects, so only their presence is compared.
    EXPECT_EQ(static_cast<bool>(got.comment), static_cast<bool>(want.comment));
  }
}
