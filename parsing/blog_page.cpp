// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/blog_page.hpp"

#include <cstdio>

#include "core/datetime.hpp"
#include "parsing/json_answer.hpp"
#include "parsing/markup_text.hpp"

namespace tessaly {

namespace {

using json_answer::first_text;
using json_answer::text;

// The order of the keys is their priority. A key whose value service_time cannot use does not end
// the search, so a pubTime of 0 still lets pubtime or time answer.
std::optional<long long> first_time(const nlohmann::json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (const auto t = service_time(object, key)) return t;
  return std::nullopt;
}

// The end of the object that starts at text[open] ('{'), strings skipped;
// npos when it does not end.
std::size_t object_end(const std::string& text, std::size_t open) {
  int depth = 0;
  char quote = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      // The character after a backslash is stepped over, so an escaped quote cannot end the string
      // and expose its braces to the count.
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      // Either quote mark opens a string, and only the same mark closes it: the apostrophe in
      // "it's {" is plain content there, and so is the brace.
      quote = c;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i;
    }
  }
  return std::string::npos;
}

// A zero found under an earlier key ends the search; 0 is also the answer when no key holds a
// number.
long long first_number(const nlohmann::json& item) {
  for (const char* key : {"commentNum", "replyNum", "replynum", "commentnum"})
    if (const auto n = json_answer::number(item, key)) return *n;
  return 0;
}

bool looks_like_id(const std::string& id) {
  // The empty check is needed because find_first_not_of returns npos for an empty string too,
  // which would let it pass.
  return !id.empty() && id.size() <= 32 &&
         id.find_first_not_of("0123456789abcdefABCDEF_-") == std::string::npos;
}

}  // namespace

std::optional<long long> service_time(const nlohmann::json& object, const char* key) {
  // A numeric value settles the matter: zero or a negative number means no time, and the date form
  // below is not tried.
  if (const auto n = json_answer::number(object, key)) return *n > 0 ? n : std::nullopt;
  const std::string t = text(object, key);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Five fields are enough, so "2024-03-05 10:20" is read with s left at 0, while a date alone
  // yields three and is refused.
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) < 5) return std::nullopt;
  // sscanf checks the shape only; a month of 13 gets this far and has to be stopped before the
  // conversion.
  if (!is_valid_datetime(y, static_cast<unsigned>(mo), static_cast<unsigned>(d), h, mi, s))
    return std::nullopt;
  return unix_from_local(make_datetime(y, static_cast<unsigned>(mo), static_cast<unsigned>(d), h, mi, s));
}

std::optional<BlogListPage> blog_list_page(const nlohmann::json& answer) {
  const nlohmann::json& data = json_answer::object(answer, "data");
  // nullopt means the answer is no page at all; filled data without list entries still gives a
  // page, with no blogs in it.
  if (data.empty()) return std::nullopt;
  BlogListPage page;
  page.total = json_answer::number(data, "totalNum");
  for (const nlohmann::json& item : json_answer::array(data, "list")) {
    BlogSummary blog;
    blog.id = first_text(item, {"blogId", "blogid", "id"});
    // Rejected entries are counted, so blogs.size() plus unreadable equals the number of list
    // entries.
    if (!looks_like_id(blog.id)) {
      ++page.unreadable;
      continue;
    }
    blog.title = clean_text(markup_text(first_text(item, {"title"})));
    blog.time = first_time(item, {"pubTime", "pubtime", "time"});
    blog.category = clean_text(first_text(item, {"cate", "category", "cateName"}));
    blog.comment_count = std::max(0LL, first_number(item));
    page.blogs.push_back(std::move(blog));
  }
  return page;
}

std::optional<BlogBody> blog_body(const std::string& page) {
  const auto name = page.find("g_oBlogData");
  if (name == std::string::npos) return std::nullopt;
  const auto open = page.find('{', name);
  if (open == std::string::npos) return std::nullopt;
  const auto close = object_end(page, open);
  if (close == std::string::npos) return std::nullopt;
  // The + 1 keeps the closing brace. Whatever script or HTML follows the object is never given to
  // the JSON reader.
  const auto parsed = json_answer::read(std::string_view(page).substr(open, close - open + 1));
  if (!parsed) return std::nullopt;
  // The fields may sit under data or directly in the object. This refers into parsed, which
  // therefore has to live until the body is filled.
  const nlohmann::json& data =
      json_answer::object(*parsed, "data").empty() ? *parsed : json_answer::object(*parsed, "data");
  BlogBody body;
  body.title = clean_text(markup_text(first_text(data, {"title"})));
  body.time = first_time(data, {"pubtime", "pubTime", "time"});
  body.category = clean_text(first_text(data, {"category", "cate", "cateName"}));
  body.html = first_text(data, {"html", "content", "blogContent"});
  return body;
}

std::optional<BlogCommentPage> blog_comment_page(const nlohmann::json& answer) {
  const nlohmann::json& data = json_answer::object(answer, "data");
  if (data.empty()) return std::nullopt;
  BlogCommentPage page;
  page.total = json_answer::number(data, "total");
  // Only an absent total falls back to totalNum; a total of 0 is kept, since the optional then
  // holds a value.
  if (!page.total) page.total = json_answer::number(data, "totalNum");
  const nlohmann::json& list = json_answer::array(data, "comments").empty()
                                   ? json_answer::array(data, "list")
                                   : json_answer::array(data, "comments");
  for (const nlohmann::json& item : list) {
    // Entries that are not objects are dropped uncounted, so comments may be shorter than the list
    // sent.
    if (!item.is_object()) continue;
    const nlohmann::json& poster = json_answer::object(item, "poster");
    BlogComment comment;
    comment.uin = first_text(item, {"uin"});
    if (comment.uin.empty()) comment.uin = first_text(poster, {"id", "uin"});
    comment.nickname = clean_text(first_text(item, {"nick", "nickname", "name"}));
    // Emptiness is tested after cleaning, so a nickname that cleans to nothing also gives way to
    // the poster's.
    if (comment.nickname.empty()) comment.nickname = clean_text(first_text(poster, {"name", "nick"}));
    comment.markup = first_text(item, {"content", "htmlContent", "ubbContent"});
    comment.text = ubb_text(markup_text(comment.markup));
    comment.time = first_time(item, {"postTime", "pubtime", "time", "create_time"});
    page.comments.push_back(std::move(comment));
  }
  return page;
}

}  // namespace tessaly
