// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/blog_state.hpp"

#include <map>

#include "store/module_schema.hpp"

namespace tessaly::blog_state {

namespace {

// The blog row holds both what the list says and how far reading got. comments_read is the comment
// count at the last reading, and its default of -1 differs even from a count of 0, so a blog
// without comments stays pending until store_comments has run once. An empty file means nothing is
// saved yet.
void create_tables(sql::Db& db) {
  db.exec(
      "CREATE TABLE blog (id TEXT PRIMARY KEY, title TEXT NOT NULL, time INTEGER, category TEXT NOT NULL,"
      " comment_count INTEGER NOT NULL, html TEXT NOT NULL DEFAULT '', body_read INTEGER NOT NULL DEFAULT 0,"
      " comments_read INTEGER NOT NULL DEFAULT -1, file TEXT NOT NULL DEFAULT '')");
  db.exec(
      "CREATE TABLE blog_comment (blog_id TEXT NOT NULL, position INTEGER NOT NULL, uin TEXT NOT NULL,"
      " nickname TEXT NOT NULL, markup TEXT NOT NULL, text TEXT NOT NULL, time INTEGER,"
      " PRIMARY KEY (blog_id, position))");
  db.exec(
      "CREATE TABLE blog_picture (blog_id TEXT NOT NULL, url TEXT NOT NULL, file TEXT NOT NULL DEFAULT '',"
      " PRIMARY KEY (blog_id, url))");
}

// Lets the reading functions answer with 0 or an empty list for a database on which prepare has
// not run, instead of failing on a missing table.
bool has_tables(sql::Db& db) {
  return module_schema::version_of(db, kModule) > 0;
}

std::optional<std::int64_t> optional_time(const std::optional<long long>& t) {
  return t ? std::optional<std::int64_t>(*t) : std::nullopt;
}

}  // namespace

void prepare(sql::Db& db) {
  module_schema::migrate(db, kModule, {{1, "日志、评论与图片", &create_tables}});
}

long long blog_count(sql::Db& db) {
  return has_tables(db) ? db.scalar("SELECT count(*) FROM blog") : 0;
}

long long pending_count(sql::Db& db) {
  // Counts a blog once even when both its body and its comments are due.
  return has_tables(db)
             ? db.scalar("SELECT count(*) FROM blog WHERE body_read = 0 OR comments_read <> comment_count")
             : 0;
}

// The upsert touches only the list's columns, so the html, the read marks and the file of a known
// blog survive. The marks are then compared with the new count: with comments_read at 5 and a
// count now 7, the comments are needed again but a body already read is not.
Needs store_summary(sql::Db& db, const BlogSummary& blog) {
  sql::Transaction transaction(db);
  sql::Statement write(db,
                       "INSERT INTO blog (id, title, time, category, comment_count) VALUES (?, ?, ?, ?, ?)"
                       " ON CONFLICT (id) DO UPDATE SET title = excluded.title, time = excluded.time,"
                       " category = excluded.category, comment_count = excluded.comment_count");
  write.bind(1, blog.id).bind(2, blog.title).bind(3, optional_time(blog.time)).bind(4, blog.category);
  write.bind(5, std::int64_t{blog.comment_count}).run();
  sql::Statement state(db, "SELECT body_read, comments_read FROM blog WHERE id = ?");
  state.bind(1, blog.id);
  Needs needs;
  if (state.step()) needs = {state.integer(0) == 0, state.integer(1) != blog.comment_count};
  // The query stopped on its row; resetting it ends the read before the commit.
  state.reset();
  transaction.commit();
  return needs;
}

void store_body(sql::Db& db, const std::string& id, const BlogBody& body,
                const std::vector<std::string>& pictures) {
  sql::Transaction transaction(db);
  // The body's title and category win unless they are empty, while its time only fills in a
  // missing one. Title and category are each bound twice, once for the test and once for the
  // value. The blog's row must already exist, as an UPDATE adds none.
  sql::Statement write(
      db,
      "UPDATE blog SET html = ?, body_read = 1, title = CASE WHEN ? <> '' THEN ? ELSE title END,"
      " category = CASE WHEN ? <> '' THEN ? ELSE category END, time = coalesce(time, ?)"
      " WHERE id = ?");
  write.bind(1, body.html)
      .bind(2, body.title)
      .bind(3, body.title)
      .bind(4, body.category)
      .bind(5, body.category);
  write.bind(6, optional_time(body.time)).bind(7, id).run();
  // OR IGNORE keeps the existing row of an address, and with it the recorded file, when a body is
  // read again or names a picture twice.
  sql::Statement picture(db, "INSERT OR IGNORE INTO blog_picture (blog_id, url) VALUES (?, ?)");
  for (const std::string& url : pictures) picture.bind(1, id).bind(2, url).run();
  transaction.commit();
}

void store_comments(sql::Db& db, const std::string& id, const std::vector<BlogComment>& comments,
                    long long count) {
  sql::Transaction transaction(db);
  // Positions start again from 0, so old rows would clash with the new ones, and a shorter list
  // would leave old comments at its end.
  sql::Statement clear(db, "DELETE FROM blog_comment WHERE blog_id = ?");
  clear.bind(1, id).run();
  sql::Statement write(db,
                       "INSERT INTO blog_comment (blog_id, position, uin, nickname, markup, text, time)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?)");
  for (std::size_t i = 0; i < comments.size(); ++i) {
    const BlogComment& c = comments[i];
    write.bind(1, id).bind(2, static_cast<std::int64_t>(i)).bind(3, c.uin).bind(4, c.nickname);
    write.bind(5, c.markup).bind(6, c.text).bind(7, optional_time(c.time)).run();
  }
  // Records the caller's count, not the number of comments passed. If the list says 12 and only 10
  // arrive, storing 12 still settles the blog; storing 10 would keep it pending.
  sql::Statement done(db, "UPDATE blog SET comments_read = ? WHERE id = ?");
  done.bind(1, std::int64_t{count}).bind(2, id).run();
  transaction.commit();
}

// Resets only the marks: texts, comments and file names stay until they are read again, and every
// blog becomes pending.
void forget_reads(sql::Db& db) {
  sql::Transaction transaction(db);
  db.exec("UPDATE blog SET body_read = 0, comments_read = -1");
  transaction.commit();
}

std::vector<Picture> pictures(sql::Db& db, bool unsaved_only) {
  std::vector<Picture> list;
  if (!has_tables(db)) return list;
  // The ids are text, so "10" sorts before "9"; rowid then keeps a blog's pictures in the order
  // they were added.
  sql::Statement rows(db, std::string("SELECT blog_id, url, file FROM blog_picture") +
                              (unsaved_only ? " WHERE file = ''" : "") + " ORDER BY blog_id, rowid");
  while (rows.step()) list.push_back({rows.text(0), rows.text(1), rows.text(2)});
  return list;
}

void set_picture_file(sql::Db& db, const Picture& picture, const std::string& file) {
  // An address used in two blogs has two rows, and only the given blog's row is changed.
  sql::Statement write(db, "UPDATE blog_picture SET file = ? WHERE blog_id = ? AND url = ?");
  write.bind(1, file).bind(2, picture.blog_id).bind(3, picture.url).run();
}

std::vector<Blog> blogs(sql::Db& db) {
  std::vector<Blog> list;
  if (!has_tables(db)) return list;
  // Maps a blog's id to its index in the list; an index stays valid when the list grows and moves
  // its elements.
  std::map<std::string, std::size_t> at;
  // "time IS NULL" is 0 for dated blogs and 1 for undated ones, which puts the undated last.
  sql::Statement rows(db,
                      "SELECT id, title, time, category, comment_count, html, body_read, file FROM blog"
                      " ORDER BY time IS NULL, time DESC, id DESC");
  while (rows.step()) {
    Blog blog;
    blog.summary.id = rows.text(0);
    blog.summary.title = rows.text(1);
    if (const auto t = rows.optional_integer(2)) blog.summary.time = *t;
    blog.summary.category = rows.text(3);
    blog.summary.comment_count = rows.integer(4);
    blog.html = rows.text(5);
    blog.body_read = rows.integer(6) != 0;
    blog.file = rows.text(7);
    // Must come before the push_back: the size is still the index the blog will get, and its id
    // has not been moved away.
    at[blog.summary.id] = list.size();
    list.push_back(std::move(blog));
  }
  sql::Statement comments(db,
                          "SELECT blog_id, uin, nickname, markup, text, time FROM blog_comment"
                          " ORDER BY blog_id, position");
  while (comments.step()) {
    const auto it = at.find(comments.text(0));
    // Comments whose blog has no row are skipped.
    if (it == at.end()) continue;
    BlogComment c{comments.text(1), comments.text(2), comments.text(3), comments.text(4), std::nullopt};
    if (const auto t = comments.optional_integer(5)) c.time = *t;
    list[it->second].comments.push_back(std::move(c));
  }
  return list;
}

void set_blog_file(sql::Db& db, const std::string& id, const std::string& file) {
  sql::Statement write(db, "UPDATE blog SET file = ? WHERE id = ?");
  write.bind(1, file).bind(2, id).run();
}

}  // namespace tessaly::blog_state
