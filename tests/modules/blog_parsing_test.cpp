// SPDX-License-Identifier: GPL-3.0-or-later
// The blogs' answers: the list, a blog's page with g_oBlogData, comments.
#include <gtest/gtest.h>

#include "parsing/blog_page.hpp"
#include "parsing/json_answer.hpp"

namespace tessaly {
namespace {

// Feeds literal answers through json_answer::read, or a literal page through blog_body, and checks
// the fields that come out. A bad entry in a list is skipped without losing its neighbours, while
// a page whose blog data cannot be read gives no result at all.
TEST(BlogPage, ReadsTheListTolerantly) {
  const auto answer = json_answer::read(R"(_Callback({"code":0,"data":{"totalNum":"4","list":[
    {"blogId":1001,"title":"标题<b>一</b>","pubTime":1600000000,"cate":"随笔","commentNum":"2"},
    {"blogid":"1002","title":"二","pubTime":"2020-09-13 20:26","replyNum":-5},
    {"blogId":"../../etc","title":"坏"}, {"title":"无编号"}, 7
  ]}});)");
  ASSERT_TRUE(answer);
  const auto page = blog_list_page(*answer);
  ASSERT_TRUE(page);
  // The total is the server's own number, sent as text, and not a count of the five entries.
  EXPECT_EQ(page->total, 4);
  // The three are the id with path characters, the entry without an id, and the bare 7.
  EXPECT_EQ(page->unreadable, 3);
  ASSERT_EQ(page->blogs.size(), 2u);
  EXPECT_EQ(page->blogs[0].id, "1001");
  EXPECT_EQ(page->blogs[0].title, "标题一");
  EXPECT_EQ(page->blogs[0].category, "随笔");
  EXPECT_EQ(page->blogs[0].comment_count, 2);
  EXPECT_EQ(page->blogs[1].id, "1002");
  EXPECT_TRUE(page->blogs[1].time.has_value());
  // The answer said -5; a negative count becomes 0.
  EXPECT_EQ(page->blogs[1].comment_count, 0);
}

TEST(BlogPage, ReadsTheBlogDataOutOfItsPage) {
  const std::string page =
      "<html><script>var "
      "g_oBlogData={\"data\":{\"blogid\":1001,\"title\":\"我的}日志\",\"pubtime\":1600000000,"
      "\"category\":\"随笔\",\"html\":\"<p>正文 \\\"引号\\\" {括号}</p>\"}};\nvar other={};</script></html>";
  const auto body = blog_body(page);
  ASSERT_TRUE(body);
  // The "}" inside the quoted title must not end the object, so finding its end by counting braces
  // alone would fail.
  EXPECT_EQ(body->title, "我的}日志");
  EXPECT_EQ(body->time, 1600000000);
  EXPECT_EQ(body->category, "随笔");
  EXPECT_EQ(body->html, "<p>正文 \"引号\" {括号}</p>");
  // In turn: no blog data, nothing after the "=", an object cut off, and a key without quotes.
  for (const char* bad :
       {"<html>403</html>", "var g_oBlogData=", "var g_oBlogData={\"data\":{", "g_oBlogData={x:1}"})
    EXPECT_FALSE(blog_body(bad)) << bad;
}

TEST(BlogPage, ReadsComments) {
  const auto answer = json_answer::read(R"({"code":0,"data":{"total":2,"comments":[
    {"poster":{"id":20001,"name":"小林"},"content":"好[em]e100[/em]<script>x</script>","postTime":1600000600},
    {"uin":"20002","nick":"阿青","content":"二","time":"bad"}, "x"]}})");
  const auto page = blog_comment_page(*answer);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 2);
  // The bare "x" is not a comment and is left out, though the total stays 2.
  ASSERT_EQ(page->comments.size(), 2u);
  // The first comment names its author in a nested poster object, the second through flat uin and
  // nick fields.
  EXPECT_EQ(page->comments[0].uin, "20001");
  EXPECT_EQ(page->comments[0].nickname, "小林");
  EXPECT_EQ(page->comments[0].text, "好[表情e100]");
  EXPECT_EQ(page->comments[0].time, 1600000600);
  EXPECT_EQ(page->comments[1].nickname, "阿青");
  // An unreadable time leaves the comment in place without one.
  EXPECT_EQ(page->comments[1].time, std::nullopt);
}

}  // namespace
}  // namespace tessaly
