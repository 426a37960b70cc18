// SPDX-License-Identifier: GPL-3.0-or-later
// The board's answers and markup: JSON and JSONP, fields missing or of
// another type, hostile markup made into safe text.
#include <gtest/gtest.h>

#include "parsing/board_page.hpp"
#include "parsing/json_answer.hpp"
#include "parsing/markup_text.hpp"

namespace tessaly {
namespace {

// Feeds fixed strings to the parsers, with no simulator involved. json_answer::read() turns a body
// into a JSON object or nothing, and tolerant getters then read its fields. board_page() builds
// messages from such an object, while markup_text() and ubb_text() turn HTML and UBB into plain
// text. The table tests print the failing input, so a new case needs only a new row.
TEST(JsonAnswer, ReadsJsonAndJsonpAndRefusesTheRest) {
  struct Case {
    const char* body;
    bool object;
  };
  // The callback's name may vary, and white space and a semicolon may surround the call. The top
  // level has to be an object, so [1,2] is refused although it is valid JSON.
  const Case cases[] = {
      {R"({"code":0})", true},
      {" \r\n_Callback({\"code\":0});\n ", true},
      {"jsonp_1({\"code\":0})", true},
      {"_Callback({\"code\":0}", false},             // cut short
      {"alert(1);_Callback({\"code\":0});", false},  // not a plain callback
      {"[1,2]", false},
      {"<html>使用人数过多</html>", false},
      {"", false},
      {"{\"code\":0,\"x\":\"\xff\"}", false},  // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(json_answer::read(c.body).has_value(), c.object) << c.body;
}

TEST(JsonAnswer, FieldsOfAnyTypeAreReadTolerantly) {
  // The value of j is 2^64 - 1, beyond a signed 64-bit integer; number() has to give nullopt for
  // it, not a wrapped value.
  const auto j = *json_answer::read(
      R"({"a":"12","b":12,"c":1.5e3,"d":null,"e":{},"f":[1],"g":"x","h":"1","i":true,"j":18446744073709551615})");
  EXPECT_EQ(json_answer::number(j, "a"), 12);
  EXPECT_EQ(json_answer::number(j, "b"), 12);
  EXPECT_EQ(json_answer::number(j, "c"), 1500);
  EXPECT_EQ(json_answer::number(j, "d"), std::nullopt);
  EXPECT_EQ(json_answer::number(j, "g"), std::nullopt);
  EXPECT_EQ(json_answer::number(j, "j"), std::nullopt);
  EXPECT_EQ(json_answer::text(j, "b"), "12");
  // A value of the wrong type reads as empty, so a caller need not check types first.
  EXPECT_EQ(json_answer::text(j, "e"), "");
  EXPECT_TRUE(json_answer::array(j, "e").empty());
  EXPECT_TRUE(json_answer::flag(j, "h"));
  EXPECT_TRUE(json_answer::flag(j, "i"));
  EXPECT_FALSE(json_answer::flag(j, "missing"));
}

TEST(MarkupText, MakesSafeTextWithBreaksAndNamedEmoticons) {
  struct Case {
    const char* html;
    const char* text;
  };
  // An emoticon is named by its title, or without one by its file name, so e100.gif gives 表情e100.
  // Script and style lose their content along with their tags, decoded entities are not read as
  // tags again, and an invalid byte becomes U+FFFD.
  const Case cases[] = {
      {"第一行<br>第二行<BR/>第三行", "第一行\n第二行\n第三行"},
      {"你好<img src=\"http://qzonestyle.gtimg.cn/qzone/em/e100.gif\">", "你好[表情e100]"},
      {"你好<img title=\"微笑\" src=\"/qzone/em/e113.gif\">", "你好[微笑]"},
      {"看<img src=\"http://a.example/photo.jpg\">", "看[图片]"},
      {"<script>alert(1)</script>正文<style>p{}</style>", "正文"},
      {"<b>粗<i>未闭合", "粗未闭合"},
      {"a&lt;b&gt;&amp;", "a<b>&"},
      {"\x1b]0;t\x07控制\xE2\x80\xAE字符\r\n下一行", "]0;t控制字符\n下一行"},
      {"  \n ", ""},
      {"坏\xff字节", "坏\xEF\xBF\xBD字节"},
  };
  for (const Case& c : cases) EXPECT_EQ(markup_text(c.html), c.text) << c.html;
}

TEST(MarkupText, ReadsUbb) {
  struct Case {
    const char* ubb;
    const char* text;
  };
  // Brackets that form no complete known tag stay as typed, such as an [em] that is not closed.
  const Case cases[] = {
      {"你好[em]e100[/em]\n再见", "你好[表情e100]\n再见"},
      {"[img]http://a/b.jpg[/img]图", "[图片]图"},
      {"[url=http://a]链接[/url][b]粗[/b]", "链接粗"},
      {"[数组] [em]", "[数组] [em]"},
      {"[", "["},
  };
  for (const Case& c : cases) EXPECT_EQ(ubb_text(c.ubb), c.text) << c.ubb;
}

TEST(MarkupText, DeepAndHugeMarkupIsNoCrash) {
  std::string deep;
  // Code that recursed once per level could exhaust the stack at this depth.
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  deep += "深处";
  EXPECT_NE(markup_text(deep).find("深处"), std::string::npos);
  // No bracket is ever closed, so searching to the end from each of them would take quadratic
  // time.
  const std::string huge(8 * 1024 * 1024, '[');
  EXPECT_EQ(ubb_text(huge).size(), huge.size());
}

TEST(BoardPage, ReadsMessagesRepliesAndThePrivateMarker) {
  // The types are mixed on purpose: numbers as strings, ids of both kinds, and an object where a
  // reply list belongs.
  const auto answer = json_answer::read(R"(_Callback({"code":0,"data":{"total":"3","commentList":[
    {"id":"7","uin":20001,"nickname":"小林","htmlContent":"你好<br>世界","pubtime":1600000000,"secret":1,
     "replyList":[{"uin":"123","nick":"我","content":"谢谢","time":"1600000060"}, 5]},
    {"id":8,"uin":"20002","ubbContent":"只有[em]e100[/em]","pubtime":"bad","secret":"0","replyList":{}},
    {"uin":1,"htmlContent":"没有编号"}, "not an object", null
  ]}});)");
  ASSERT_TRUE(answer);
  const auto page = board_page(*answer);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 3);
  // These are the entry without an id, the string and the null. The stray 5 among the replies is
  // dropped without being counted.
  EXPECT_EQ(page->unreadable, 3);
  ASSERT_EQ(page->messages.size(), 2u);
  const BoardMessage& first = page->messages[0];
  EXPECT_EQ(first.id, "7");
  EXPECT_EQ(first.uin, "20001");
  EXPECT_EQ(first.nickname, "小林");
  EXPECT_EQ(first.markup, "你好<br>世界");
  EXPECT_EQ(first.text, "你好\n世界");
  EXPECT_EQ(first.time, 1600000000);
  EXPECT_TRUE(first.secret);
  ASSERT_EQ(first.replies.size(), 1u);
  EXPECT_EQ(first.replies[0].nickname, "我");
  EXPECT_EQ(first.replies[0].time, 1600000060);
  const BoardMessage& second = page->messages[1];
  EXPECT_EQ(second.id, "8");
  // There is no htmlContent here, so the text comes from ubbContent.
  EXPECT_EQ(second.text, "只有[表情e100]");
  EXPECT_EQ(second.time, std::nullopt);
  EXPECT_FALSE(second.secret);
  EXPECT_TRUE(second.replies.empty());
}

// The data field has to be an object. One without a commentList is still a page, only empty, which
// keeps an empty board apart from a broken answer.
TEST(BoardPage, AnAnswerWithoutDataIsNoPage) {
  for (const char* body : {R"({"code":0})", R"({"code":0,"data":[]})", R"({"code":0,"data":"x"})"})
    EXPECT_FALSE(board_page(*json_answer::read(body))) << body;
  const auto empty = board_page(*json_answer::read(R"({"code":0,"data":{"total":0}})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->messages.empty());
}

}  // namespace
}  // namespace tessaly
