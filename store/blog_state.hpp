// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The blogs' tables: every blog (title, time, category, the body as sent,
// how many comments the list gave and how many were read), its comments,
// the pictures its body names with the file each was saved to, and the
// blog's own page on disk. A blog is "pending" while its body is not read
// or its comments count differs from the list's: the next read fetches
// just that.
#include <optional>
#include <string>
#include <vector>

#include "parsing/blog_page.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly::blog_state {

inline constexpr const char* kModule = "blogs";

void prepare(sql::Db& db);

long long blog_count(sql::Db& db);
// Blogs whose body or comments are still to be read.
long long pending_count(sql::Db& db);

// What a summary of the list asks for after it is stored.
struct Needs {
  bool body = false;
  bool comments = false;
};
// Stores a summary from the list (the body and comments kept), in its own
// transaction.
Needs store_summary(sql::Db& db, const BlogSummary& blog);

// Stores the body read and the pictures it names (sanitize_blog_html).
void store_body(sql::Db& db, const std::string& id, const BlogBody& body,
                const std::vector<std::string>& pictures);

// Replaces the blog's comments; `count` is the list's count they answer.
void store_comments(sql::Db& db, const std::string& id, const std::vector<BlogComment>& comments,
                    long long count);

// Forgets what was read of each blog, so that a full read fetches it again.
void forget_reads(sql::Db& db);

struct Picture {
  std::string blog_id;
  std::string url;
  std::string file;  // relative to the account directory; empty: not saved
};
std::vector<Picture> pictures(sql::Db& db, bool unsaved_only);
void set_picture_file(sql::Db& db, const Picture& picture, const std::string& file);

struct Blog {
  BlogSummary summary;
  std::string html;  // the body as sent
  bool body_read = false;
  std::vector<BlogComment> comments;
  std::string file;  // its page, relative to the account directory; empty: none yet
};
// Every blog with its comments, newest first.
std::vector<Blog> blogs(sql::Db& db);
void set_blog_file(sql::Db& db, const std::string& id, const std::string& file);

}  // namespace tessaly::blog_state
