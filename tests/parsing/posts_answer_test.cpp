// SPDX-License-Identifier: GPL-3.0-or-later
// The 说说 answers: JSON or JSONP, error codes, and fields missing,
// mistyped or hostile.
#include <gtest/gtest.h>

#include <string>

#include "parsing/posts_answer.hpp"

using namespace tessaly;

// Each row feeds a whole response body to read_posts_list. Bare JSON, a callback of either name,
// surrounding white space, a code sent as the string "0" and a null or absent msglist all count as
// ok. The alert row holds a valid object inside parentheses, yet must fail: what stands before the
// object matters too, so searching the body for JSON is not enough.
TEST(PostsAnswer, Envelopes) {
  struct Case {
    std::string body;
    PostsStatus status;
  } cases[] = {
      {R"({"code":0,"msglist":[]})", PostsStatus::ok},
      {"_Callback({\"code\":0,\"msglist\":null});", PostsStatus::ok},
      {"\r\n  _preloadCallback( {\"code\":\"0\"} ) ;\n", PostsStatus::ok},
      {R"(_Callback({"code":-10000,"message":"使用人数过多，请稍后再试"});)", PostsStatus::throttled},
      {R"({"code":-3000,"message":"请先登录空间"})", PostsStatus::login_expired},
      {R"({"code":-4009})", PostsStatus::no_permission},
      {R"({"code":-1,"message":"<script>"})", PostsStatus::failed},
      {"", PostsStatus::failed},
      {"<html><body>502 Bad Gateway</body></html>", PostsStatus::failed},
      {"_Callback({\"code\":0,\"msglist\":[", PostsStatus::failed},
      {"_Callback(\"text\");", PostsStatus::failed},
      {"[1,2,3]", PostsStatus::failed},
      {"{\"code\":0,\"content\":\"\xC3\x28\"}", PostsStatus::failed},  // not UTF-8
      {"alert(1)//({\"code\":0})", PostsStatus::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const PostsListAnswer answer = read_posts_list(c.body);
    EXPECT_EQ(answer.status, c.status);
    // Every status but ok needs a problem text, even where the answer brings no message of its
    // own, as with code -4009 or the empty body.
    if (c.status != PostsStatus::ok) {
      EXPECT_FALSE(answer.problem.empty());
    }
  }
}

// The sample mixes numbers and strings for like values (total "41", uin 10001 and "123"), so the
// reader has to accept both forms.
TEST(PostsAnswer, ReadsAPostWhole) {
  const std::string body = R"(_Callback({"code":0,"total":"41","msglist":[{
    "tid":"a1b2c3","created_time":1700000000,"content":"第一行\r\n第二行\u0007","cmtnum":"2",
    "has_more_con":1,"pictotal":12,
    "pic":[{"url1":"http://p/s","url2":"http://p/m","url3":"http://p/b"},{"url1":"http://q/s"},{"url3":7}],
    "commentlist":[{"tid":1,"uin":10001,"name":"小林","content":"好看","create_time":1700000060,
      "pic":[{"s_url":"http://c/s","b_url":"http://c/b"}],
      "list_3":[{"tid":1,"uin":"123","name":"我","content":"谢谢","create_time":1700000090}]}],
    "rt_tid":"orig1","rt_uin":10002,"rt_uinname":"阿青","rt_con":{"content":"原文"},"rt_has_more_con":0}]});)";
  const PostsListAnswer answer = read_posts_list(body);
  // The fatal ASSERTs guard the indexing and dereferencing below; with EXPECT, a failed read would
  // go on into an empty vector.
  ASSERT_EQ(answer.status, PostsStatus::ok);
  EXPECT_EQ(answer.total, 41);
  ASSERT_EQ(answer.posts.size(), 1u);
  const PostRecord& post = answer.posts[0];
  EXPECT_EQ(post.tid, "a1b2c3");
  EXPECT_EQ(post.created_time, 1700000000);
  EXPECT_EQ(post.content, "第一行\n第二行");
  EXPECT_TRUE(post.cut);
  EXPECT_EQ(post.comment_count, 2);
  // Taken from pictotal, so it may exceed the number of pictures listed.
  EXPECT_EQ(post.picture_total, 12);
  ASSERT_EQ(post.pictures.size(), 2u);  // the one without any address is not a picture
  // best() prefers url3 here and falls back to url1 for the second picture, which has nothing
  // else.
  EXPECT_EQ(post.pictures[0].best(), "http://p/b");
  EXPECT_EQ(post.pictures[1].best(), "http://q/s");
  ASSERT_EQ(post.comments.size(), 1u);
  EXPECT_EQ(post.comments[0].uin, "10001");
  // Pictures in comments use the keys s_url and b_url instead of url1 to url3.
  EXPECT_EQ(post.comments[0].pictures.at(0).best(), "http://c/b");
  ASSERT_EQ(post.comments[0].replies.size(), 1u);
  EXPECT_EQ(post.comments[0].replies[0].content, "谢谢");
  ASSERT_TRUE(post.forward);
  EXPECT_EQ(post.forward->tid, "orig1");
  EXPECT_EQ(post.forward->name, "阿青");
  EXPECT_EQ(post.forward->content, "原文");
}

TEST(PostsAnswer, HostileFields) {
  struct Case {
    const char* post;
    // The tid alone decides this: a number passes, while a path, markup, an empty string or a
    // missing tid drops the post. Bad values in other fields do not.
    bool kept;
  } cases[] = {
      {R"({"tid":"ok1"})", true},  // everything else missing
      {R"({"tid":12345,"created_time":"1700000000","cmtnum":-5,"pictotal":"many"})", true},
      {R"({"tid":"ok2","content":{"a":1},"pic":"none","commentlist":{"x":1},"created_time":1e300})", true},
      {R"({"tid":"../../etc"})", false},
      {R"({"tid":"<script>"})", false},
      {R"({"tid":""})", false},
      {R"({"content":"no id"})", false},
      {R"("just text")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.post);
    const PostsListAnswer answer = read_posts_list(std::string(R"({"code":0,"msglist":[)") + c.post + "]}");
    // One unusable post must not fail the whole answer.
    ASSERT_EQ(answer.status, PostsStatus::ok);
    EXPECT_EQ(answer.posts.size(), c.kept ? 1u : 0u);
    // The dropped count is checked only for rows that are JSON objects, which leaves out the bare
    // string.
    if (!c.kept && std::string(c.post).find('{') == 0) {
      EXPECT_EQ(answer.dropped, 1u);
    }
    for (const PostRecord& post : answer.posts) {
      // Covers cmtnum -5, which must not come through as negative.
      EXPECT_GE(post.comment_count, 0);
      EXPECT_TRUE(post.pictures.empty());
    }
  }
}

TEST(PostsAnswer, HugeTextIsCutOnACharacterBoundary) {
  // The character takes three bytes in UTF-8. Were the limit 100, the text would grow to 111 bytes
  // and the cut would have to fall at 99 or another multiple of three.
  std::string text;
  while (text.size() < kPostTextLimit + 10) text += "说";
  const PostsListAnswer answer =
      read_posts_list(R"({"code":0,"msglist":[{"tid":"t","content":")" + text + "\"}]}");
  ASSERT_EQ(answer.posts.size(), 1u);
  EXPECT_LE(answer.posts[0].content.size(), kPostTextLimit);
  EXPECT_EQ(answer.posts[0].content.size() % 3, 0u);
}

TEST(PostsAnswer, DetailPicturesAndComments) {
  const PostDetailAnswer detail =
      read_post_detail(R"({"code":0,"tid":"t9","content":"全文","has_more_con":0})");
  ASSERT_TRUE(detail.post);
  EXPECT_EQ(detail.post->content, "全文");
  // Code 0 is not enough for a single post: without a tid the reading fails.
  EXPECT_EQ(read_post_detail(R"({"code":0,"content":"全文"})").status, PostsStatus::failed);

  const PostPicturesAnswer pictures =
      read_post_pictures(R"({"code":0,"pic":[{"url3":"http://a"},{"url2":"http://b"}]})");
  ASSERT_EQ(pictures.pictures.size(), 2u);
  EXPECT_EQ(pictures.pictures[1].best(), "http://b");

  const PostCommentsAnswer comments = read_post_comments(
      R"(_Callback({"code":0,"cmtnum":25,"commentlist":[{"tid":21,"content":"x"},{"content":"no id"}]});)");
  // The total comes from cmtnum and is independent of how many comments this answer carries.
  EXPECT_EQ(comments.total, 25);
  ASSERT_EQ(comments.comments.size(), 1u);
  EXPECT_EQ(comments.comments[0].id, "21");
  EXPECT_EQ(comments.dropped, 1u);
}
