// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/posts_reads.hpp"

#include <unordered_map>

#include "store/module_schema.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly {

namespace {

// Loads the stored 说说 with their pictures, comments and replies. archived_posts() reads the posts
// first and maps each tid to its place in the vector; read_pictures() and read_comments() then go
// through their tables once and attach rows by that map, so the number of queries does not grow
// with the posts. The vector must not be reordered or shortened until both are done. Rows whose
// post or comment is not found are passed over.
std::optional<long long> time_of(const sql::Statement& row, int column) {
  const auto t = row.optional_integer(column);
  return t ? std::optional<long long>(*t) : std::nullopt;
}

// Reads two neighbouring columns, the address and then the file; a picture without a saved copy
// gets an empty path.
ArchivedPicture picture_of(const sql::Statement& row, int column) {
  return {row.text(column), row.optional_text(column + 1).value_or("")};
}

// The enclosing query must give its table the alias x and have a url column there. The result is
// NULL when no saved copy is recorded.
constexpr const char* kSavedFile =
    "(SELECT local_path FROM picture WHERE picture.url = x.url AND status = 'saved')";

void read_pictures(sql::Db& db, std::vector<ArchivedPost>& posts,
                   const std::unordered_map<std::string, std::size_t>& index) {
  sql::Statement rows(
      db, std::string("SELECT tid, url, ") + kSavedFile + " FROM post_picture x ORDER BY tid, position");
  while (rows.step())
    if (const auto it = index.find(rows.text(0)); it != index.end())
      posts[it->second].pictures.push_back(picture_of(rows, 1));
}

void read_comments(sql::Db& db, std::vector<ArchivedPost>& posts,
                   const std::unordered_map<std::string, std::size_t>& index) {
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> at;  // tid + id -> post, comment
  sql::Statement rows(db,
                      "SELECT tid, comment_id, uin, name, content, created_time FROM post_comment "
                      "ORDER BY tid, position");
  while (rows.step()) {
    const auto it = index.find(rows.text(0));
    if (it == index.end()) continue;
    std::vector<ArchivedComment>& comments = posts[it->second].comments;
    comments.push_back({rows.text(1),
                        rows.optional_text(2).value_or(""),
                        rows.optional_text(3).value_or(""),
                        rows.text(4),
                        time_of(rows, 5),
                        {},
                        {}});
    // The separator keeps pairs apart: without it, "1" with "23" and "12" with "3" would share the
    // key "123". Positions are stored because pointers would be invalidated when the comments
    // vector grows.
    at[rows.text(0) + '\x1F' + rows.text(1)] = {it->second, comments.size() - 1};
  }
  // The pointer is good only as long as no comment is added. That holds here, since all comments
  // are in before the first reply is read, and replies and pictures go into lists of their own.
  const auto comment = [&](const sql::Statement& row) -> ArchivedComment* {
    const auto it = at.find(row.text(0) + '\x1F' + row.text(1));
    return it == at.end() ? nullptr : &posts[it->second.first].comments[it->second.second];
  };
  sql::Statement replies(db,
                         "SELECT tid, comment_id, uin, name, content, created_time FROM post_reply "
                         "ORDER BY tid, comment_id, position");
  while (replies.step())
    if (ArchivedComment* c = comment(replies))
      c->replies.push_back({replies.optional_text(2).value_or(""), replies.optional_text(3).value_or(""),
                            replies.text(4), time_of(replies, 5)});
  sql::Statement pictures(db, std::string("SELECT tid, comment_id, url, ") + kSavedFile +
                                  " FROM post_comment_picture x ORDER BY tid, comment_id, position");
  while (pictures.step())
    if (ArchivedComment* c = comment(pictures)) c->pictures.push_back(picture_of(pictures, 2));
}

}  // namespace

std::vector<ArchivedPost> archived_posts(Archive& archive) {
  sql::Db& db = archive.database();
  // The queries below would fail on an archive where the posts module has not made its tables.
  if (module_schema::version_of(db, "posts") == 0) return {};
  std::vector<ArchivedPost> posts;
  std::unordered_map<std::string, std::size_t> index;
  // Newest first, equal times by tid; posts without a time come last, as SQLite sorts NULL lowest.
  sql::Statement rows(db,
                      "SELECT tid, created_time, content, whole, is_private, comment_count, rt_name, rt_uin, "
                      "rt_content, gone FROM post ORDER BY created_time DESC, tid");
  while (rows.step()) {
    ArchivedPost post;
    post.tid = rows.text(0);
    post.time = time_of(rows, 1);
    post.content = rows.text(2);
    post.whole = rows.integer(3) != 0;
    post.is_private = rows.integer(4) != 0;
    post.comment_count = rows.integer(5);
    post.forward_name = rows.optional_text(6).value_or("");
    post.forward_uin = rows.optional_text(7).value_or("");
    post.forward_content = rows.optional_text(8).value_or("");
    post.gone = rows.integer(9) != 0;
    // Must come before the push_back: posts.size() is then the place this post is about to take,
    // and its tid has not been moved away yet.
    index.emplace(post.tid, posts.size());
    posts.push_back(std::move(post));
  }
  read_pictures(db, posts, index);
  read_comments(db, posts, index);
  return posts;
}

}  // namespace tessaly
