// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/blog_fetch.hpp"

namespace tessaly {

namespace {

// Builds the blog requests and hands them to the ModuleFetcher, whose credentials supply the uin
// and g_tk for each query. The list and the comments are asked for as JSON, a blog's own page as a
// page with a Referer. Nothing is parsed or retried here: the fetcher's answer is returned as it
// comes.
constexpr const char* kBlogDomain = "b.qzone.qq.com";

}  // namespace

// pos is an offset in blogs, not a page number, so the next page is at pos + kBlogListSize.
ModuleAnswer fetch_blog_list(ModuleFetcher& fetcher, long long pos) {
  const SessionCredentials& who = fetcher.credentials();
  const KeyValues query = {
      {"hostUin", who.uin},
      {"uin", who.uin},
      {"blogType", "0"},
      {"reqInfo", "1"},
      {"pos", std::to_string(pos)},
      {"num", std::to_string(kBlogListSize)},
      {"sortType", "0"},
      {"format", "jsonp"},
      {"inCharset", "utf-8"},
      {"outCharset", "utf-8"},
      {"g_tk", std::to_string(who.g_tk)},
  };
  // For the log: pos 100 gives 100 / 50 + 1, page 3.
  const std::string what = "日志列表第 " + std::to_string(pos / kBlogListSize + 1) + " 页";
  return fetcher.get_json(fetcher.proxied(kBlogDomain, "/cgi-bin/blognew/get_abs"), query, what);
}

std::string blog_referer(const ModuleFetcher& fetcher, const std::string& blog_id) {
  return fetcher.profile_host() + "/" + fetcher.credentials().uin + "/blog/" + blog_id;
}

ModuleAnswer fetch_blog_page(ModuleFetcher& fetcher, const std::string& blog_id) {
  const SessionCredentials& who = fetcher.credentials();
  const KeyValues query = {
      {"uin", who.uin},     {"blogid", blog_id},    {"mode", "2"},
      {"numperpage", "15"}, {"inCharset", "utf-8"}, {"outCharset", "utf-8"},
      {"ref", "qzone"},     {"page", "1"},          {"g_tk", std::to_string(who.g_tk)},
  };
  // The Referer must name the same blog as the query.
  return fetcher.get_page(fetcher.proxied(kBlogDomain, "/cgi-bin/blognew/blog_output_data"), query,
                          blog_referer(fetcher, blog_id), "日志 " + blog_id);
}

// The topic is named by uin and blog together, joined with an underscore; start is an offset in
// comments.
ModuleAnswer fetch_blog_comments(ModuleFetcher& fetcher, const std::string& blog_id, long long start) {
  const SessionCredentials& who = fetcher.credentials();
  const KeyValues query = {
      {"uin", who.uin},
      {"topicId", who.uin + "_" + blog_id},
      {"start", std::to_string(start)},
      {"num", std::to_string(kBlogCommentSize)},
      {"order", "0"},
      {"format", "jsonp"},
      {"inCharset", "utf-8"},
      {"outCharset", "utf-8"},
      {"g_tk", std::to_string(who.g_tk)},
  };
  return fetcher.get_json(fetcher.proxied(kBlogDomain, "/cgi-bin/blognew/get_comment_list"), query,
                          "日志 " + blog_id + " 的评论");
}

}  // namespace tessaly
