// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The blogs' answers as records: a page of the list (get_abs), a blog's own
// page (blog_output_data: "var g_oBlogData={…}" inside HTML) and a page of
// its comments (get_comment_list). Every field may be missing or of another
// type; titles, names and comments become safe text (markup_text.hpp), the
// body stays as sent (blog_html.hpp makes it safe where it is shown).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

struct BlogSummary {
  std::string id;
  std::string title;
  std::optional<long long> time;  // seconds since the epoch
  std::string category;
  long long comment_count = 0;
};

struct BlogListPage {
  std::optional<long long> total;  // data.totalNum
  std::vector<BlogSummary> blogs;
  long long unreadable = 0;
};

struct BlogBody {
  std::string title;
  std::optional<long long> time;
  std::string category;
  std::string html;  // as sent
};

struct BlogComment {
  std::string uin;
  std::string nickname;
  std::string markup;
  std::string text;
  std::optional<long long> time;
};

struct BlogCommentPage {
  std::optional<long long> total;
  std::vector<BlogComment> comments;
};

std::optional<BlogListPage> blog_list_page(const nlohmann::json& answer);

// The blog a blog_output_data page holds; nullopt when it holds no
// readable g_oBlogData.
std::optional<BlogBody> blog_body(const std::string& page);

std::optional<BlogCommentPage> blog_comment_page(const nlohmann::json& answer);

// A time as the service writes it: seconds (number or digits) or local
// "YYYY-MM-DD HH:MM[:SS]".
std::optional<long long> service_time(const nlohmann::json& object, const char* key);

}  // namespace tessaly
