// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/posts_state.hpp"

#include <filesystem>

#include "store/module_schema.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly {

namespace {

// Step 1: the posts, their pictures, comments, replies and the read's place.
//  - post.whole: 0 while only the list's beginning of a cut text is kept;
//  - post.comments_read: cmtnum when the comments were last read whole;
//  - post.item_id: the feed's item of the same post (item.service_id = tid);
//  - *_picture.url: the address downloaded (the feed's form when the feed
//    has the picture too), beside the sizes the answer gave.
void create_posts_tables(sql::Db& db) {
  // No table refers to another by a foreign key, so nothing cascades: PageWriter deletes a post's
  // child rows by tid before it writes new ones. CHECK(id = 1) holds post_read to a single row,
  // which write_progress inserts once and then updates.
  db.exec(R"(
CREATE TABLE post(
  tid TEXT PRIMARY KEY,
  created_time INTEGER,
  content TEXT NOT NULL DEFAULT '',
  whole INTEGER NOT NULL DEFAULT 1,
  comment_count INTEGER NOT NULL DEFAULT 0,
  comments_read INTEGER,
  picture_total INTEGER NOT NULL DEFAULT 0,
  is_private INTEGER NOT NULL DEFAULT 0,
  rt_tid TEXT, rt_uin TEXT, rt_name TEXT, rt_content TEXT,
  item_id INTEGER,
  stored_at INTEGER NOT NULL);
CREATE INDEX post_by_time ON post(created_time);
CREATE TABLE post_picture(
  tid TEXT NOT NULL, position INTEGER NOT NULL,
  small TEXT, medium TEXT, large TEXT, url TEXT NOT NULL,
  PRIMARY KEY(tid, position));
CREATE TABLE post_comment(
  tid TEXT NOT NULL, comment_id TEXT NOT NULL, position INTEGER NOT NULL,
  uin TEXT, name TEXT, content TEXT NOT NULL DEFAULT '', created_time INTEGER,
  PRIMARY KEY(tid, comment_id));
CREATE TABLE post_reply(
  tid TEXT NOT NULL, comment_id TEXT NOT NULL, position INTEGER NOT NULL,
  reply_id TEXT, uin TEXT, name TEXT, content TEXT NOT NULL DEFAULT '', created_time INTEGER,
  PRIMARY KEY(tid, comment_id, position));
CREATE TABLE post_comment_picture(
  tid TEXT NOT NULL, comment_id TEXT NOT NULL, position INTEGER NOT NULL,
  small TEXT, medium TEXT, large TEXT, url TEXT NOT NULL,
  PRIMARY KEY(tid, comment_id, position));
CREATE TABLE post_read(
  id INTEGER PRIMARY KEY CHECK(id = 1),
  mode TEXT NOT NULL, next_pos INTEGER NOT NULL, finished INTEGER NOT NULL);
)");
}

// Step 2: whether the service still lists a post.
//  - post_read.listing: the number of the newest first or full read begun;
//  - post.listed_in: the listing that last saw the post in the list;
//  - post_read.listing_unsure: the listing met entries without a usable
//    tid, so it cannot tell which posts it missed;
//  - post.gone: a finished listing did not see it (kept, and cleared once
//    a later read lists it again).
void add_gone_marks(sql::Db& db) {
  // With both numbers at 0 after this step, no post counts as unlisted until a listing begins:
  // mark_unlisted_posts_gone compares listed_in < listing, and 0 < 0 is false. Once
  // begin_posts_listing makes the listing 1, a post not seen by it still has 0 and qualifies.
  db.exec(R"(
ALTER TABLE post ADD COLUMN gone INTEGER NOT NULL DEFAULT 0;
ALTER TABLE post ADD COLUMN listed_in INTEGER NOT NULL DEFAULT 0;
ALTER TABLE post_read ADD COLUMN listing INTEGER NOT NULL DEFAULT 0;
ALTER TABLE post_read ADD COLUMN listing_unsure INTEGER NOT NULL DEFAULT 0;
)");
}

// Step 2 alters the tables that step 1 creates, so the order and the numbers have to stay as they
// are.
const std::vector<schema::Migration>& posts_steps() {
  static const std::vector<schema::Migration> steps = {
      {1, "说说、图片、评论与回复", &create_posts_tables},
      {2, "说说的“已从空间删除”标记", &add_gone_marks},
  };
  return steps;
}

// Turns an empty string into SQL NULL, so a nullable column holds NULL and not '' for a value that
// did not come.
std::optional<std::string> nonempty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Writes the posts of one page with statements prepared once and reused for each post. It opens no
// transaction itself: store_posts_page holds one around it, so the deletes and inserts that
// replace a post's child rows take effect together.
class PageWriter {
 public:
  // In the upsert, a bare column name means the stored value. A cut text therefore never replaces
  // a whole one: with whole = 1 stored and ?4 = 0 arriving, the CASE keeps content and MAX(1, 0)
  // keeps whole. COALESCE keeps a known created_time or comments_read when NULL arrives. On
  // conflict, stored_at, item_id, gone and listed_in are left alone, so stored_at remains the time
  // of the first insert.
  explicit PageWriter(sql::Db& db)
      : db_(db),
        post_(db,
              "INSERT INTO post(tid, created_time, content, whole, comment_count, comments_read, "
              "picture_total, "
              "is_private, rt_tid, rt_uin, rt_name, rt_content, stored_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, strftime('%s','now')) "
              "ON CONFLICT(tid) DO UPDATE SET created_time = COALESCE(?2, created_time), "
              "content = CASE WHEN ?4 = 1 OR whole = 0 THEN ?3 ELSE content END, "
              "whole = MAX(whole, ?4), comment_count = ?5, comments_read = COALESCE(?6, comments_read), "
              "picture_total = ?7, is_private = ?8, rt_tid = ?9, rt_uin = ?10, rt_name = ?11, rt_content = "
              "?12"),
        feed_form_(db,
                   "SELECT url FROM item_picture WHERE url IN (?1, ?2, ?3) UNION ALL "
                   "SELECT url FROM picture WHERE url IN (?1, ?2, ?3) LIMIT 1"),
        picture_(
            db,
            "INSERT INTO post_picture(tid, position, small, medium, large, url) VALUES (?, ?, ?, ?, ?, ?)"),
        comment_(db,
                 "INSERT OR REPLACE INTO post_comment(tid, comment_id, position, uin, name, content, "
                 "created_time) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?)"),
        reply_(db,
               "INSERT OR REPLACE INTO post_reply(tid, comment_id, position, reply_id, uin, name, content, "
               "created_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        comment_picture_(
            db,
            "INSERT OR REPLACE INTO post_comment_picture(tid, comment_id, position, small, medium, "
            "large, url) VALUES (?, ?, ?, ?, ?, ?, ?)") {}

  void write(const PostToStore& entry) {
    const PostRecord& post = entry.post;
    const bool forward = post.forward.has_value();
    // A post that is no forward writes NULL to all four rt_ columns. A forward's content is bound
    // even when empty, so '' in rt_content still tells a forward from an ordinary post. Bind 6 is
    // NULL unless the comments were read whole, which leaves the stored comments_read in place.
    post_.bind(1, post.tid)
        .bind(2, post.created_time ? std::optional<std::int64_t>(*post.created_time) : std::nullopt)
        .bind(3, post.content)
        .bind(4, std::int64_t{entry.whole ? 1 : 0})
        .bind(5, std::int64_t{post.comment_count})
        .bind(6, entry.comments_whole ? std::optional<std::int64_t>(post.comment_count) : std::nullopt)
        .bind(7, std::int64_t{post.picture_total})
        .bind(8, std::int64_t{entry.is_private ? 1 : 0})
        .bind(9, forward ? nonempty(post.forward->tid) : std::nullopt)
        .bind(10, forward ? nonempty(post.forward->uin) : std::nullopt)
        .bind(11, forward ? nonempty(post.forward->name) : std::nullopt)
        .bind(12, forward ? std::optional<std::string>(post.forward->content) : std::nullopt)
        .run();
    // An entry without pictures leaves the stored picture rows as they are; only a list with
    // pictures replaces them.
    if (!post.pictures.empty()) write_pictures(post);
    // The same flag decides comments_read above, so that number changes only together with the
    // comment rows. An empty list with the flag set removes the stored comments.
    if (entry.comments_whole) write_comments(post);
  }

 private:
  // Looks for any of the three sizes among the addresses the feed holds, and falls back to best()
  // when none is there. Using the feed's form lets both modules share one row of the picture
  // table, and so one local copy. The result is copied out before the reset, which the statement
  // needs before it can be bound again.
  std::string download_address(const PostPicture& p) {
    feed_form_.bind(1, p.small).bind(2, p.medium).bind(3, p.large);
    std::string found = feed_form_.step() ? feed_form_.text(0) : p.best();
    feed_form_.reset();
    return found;
  }

  // SQL cannot bind a table name, so it is joined into the text; the callers pass only literals.
  // The tid is bound.
  void delete_for(const char* table, const std::string& tid) {
    sql::Statement remove(db_, std::string("DELETE FROM ") + table + " WHERE tid = ?");
    remove.bind(1, tid).run();
  }

  void write_pictures(const PostRecord& post) {
    // picture_ is a plain INSERT, so old rows would collide on (tid, position). Deleting first
    // also drops the tail of a longer old list: three rows replaced by two pictures leave
    // positions 0 and 1.
    delete_for("post_picture", post.tid);
    std::int64_t position = 0;
    for (const PostPicture& p : post.pictures)
      picture_.bind(1, post.tid)
          .bind(2, position++)
          .bind(3, nonempty(p.small))
          .bind(4, nonempty(p.medium))
          .bind(5, nonempty(p.large))
          .bind(6, download_address(p))
          .run();
  }

  // Replaces the comments with their replies and pictures as one set. Positions follow the order
  // of post.comments. If an id comes twice, OR REPLACE keeps the later row: ids a, b, a leave b at
  // position 1 and a at 2.
  void write_comments(const PostRecord& post) {
    for (const char* table : {"post_comment", "post_reply", "post_comment_picture"})
      delete_for(table, post.tid);
    std::int64_t position = 0;
    for (const PostComment& c : post.comments) {
      comment_.bind(1, post.tid)
          .bind(2, c.id)
          .bind(3, position++)
          .bind(4, nonempty(c.uin))
          .bind(5, nonempty(c.name))
          .bind(6, c.content)
          .bind(7, c.time ? std::optional<std::int64_t>(*c.time) : std::nullopt)
          .run();
      // Replies are numbered from 0 within each comment, as their key contains the comment_id.
      std::int64_t at = 0;
      for (const PostReply& r : c.replies)
        reply_.bind(1, post.tid)
            .bind(2, c.id)
            .bind(3, at++)
            .bind(4, nonempty(r.id))
            .bind(5, nonempty(r.uin))
            .bind(6, nonempty(r.name))
            .bind(7, r.content)
            .bind(8, r.time ? std::optional<std::int64_t>(*r.time) : std::nullopt)
            .run();
      // Pictures have their own table and start again at 0.
      at = 0;
      for (const PostPicture& p : c.pictures)
        comment_picture_.bind(1, post.tid)
            .bind(2, c.id)
            .bind(3, at++)
            .bind(4, nonempty(p.small))
            .bind(5, nonempty(p.medium))
            .bind(6, nonempty(p.large))
            .bind(7, download_address(p))
            .run();
    }
  }

  // Borrowed: the database must outlive the writer.
  sql::Db& db_;
  sql::Statement post_, feed_form_, picture_, comment_, reply_, comment_picture_;
};

// The conflict branch names just these three columns, so listing and listing_unsure survive each
// page. Replacing the whole row would set both back to 0 in the middle of a listing.
void write_progress(sql::Db& db, const PostsProgress& progress) {
  sql::Statement write(db,
                       "INSERT INTO post_read(id, mode, next_pos, finished) VALUES (1, ?1, ?2, ?3) "
                       "ON CONFLICT(id) DO UPDATE SET mode = ?1, next_pos = ?2, finished = ?3");
  write.bind(1, mode_name(progress.mode))
      .bind(2, std::int64_t{progress.next_pos})
      .bind(3, std::int64_t{progress.finished ? 1 : 0})
      .run();
}

// Gives 0 while post_read has no row.
std::int64_t current_listing(sql::Db& db) {
  return db.scalar("SELECT coalesce((SELECT listing FROM post_read WHERE id = 1), 0)");
}

// Every post of the page the list showed is seen by the present listing.
void mark_listed(sql::Db& db, const std::vector<std::string>& tids) {
  if (tids.empty()) return;
  // A tid without a post row matches nothing and adds nothing.
  sql::Statement mark(db, "UPDATE post SET listed_in = ?, gone = 0 WHERE tid = ?");
  const std::int64_t listing = current_listing(db);
  for (const std::string& tid : tids) mark.bind(1, listing).bind(2, tid).run();
}

// Goes over all unlinked posts, not only those of the page, so a post stored before its feed item
// is linked by a later call. If several items carry the tid, the lowest id wins. EXISTS keeps
// posts without an item from being rewritten with NULL, and a link once set is not looked up
// again.
void link_to_feed(sql::Db& db) {
  db.exec(
      "UPDATE post SET item_id = (SELECT i.id FROM item i WHERE i.service_id = post.tid ORDER BY i.id LIMIT "
      "1) "
      "WHERE item_id IS NULL AND EXISTS (SELECT 1 FROM item i WHERE i.service_id = post.tid)");
}

}  // namespace

// Has to run before the other functions here, which all use these tables.
void prepare_posts_tables(Archive& archive) {
  module_schema::migrate(archive.database(), "posts", posts_steps());
}

// Gives nullopt when no progress has been stored yet, which differs from a stored position of 0.
std::optional<PostsProgress> posts_progress(Archive& archive) {
  sql::Statement read(archive.database(), "SELECT mode, next_pos, finished FROM post_read WHERE id = 1");
  if (!read.step()) return std::nullopt;
  return PostsProgress{mode_from_name(read.text_view(0)), read.integer(1), read.integer(2) != 0};
}

// A tid that is not stored is absent from the map, so the caller must look it up rather than
// expect a default entry. An empty comments_read means the comments were never read whole.
std::unordered_map<std::string, StoredPost> stored_posts(Archive& archive,
                                                         const std::vector<std::string>& tids) {
  std::unordered_map<std::string, StoredPost> found;
  sql::Statement read(archive.database(),
                      "SELECT comment_count, comments_read, whole, is_private FROM post WHERE tid = ?");
  for (const std::string& tid : tids) {
    read.bind(1, tid);
    if (read.step())
      found[tid] = {read.integer(0), read.optional_integer(1), read.integer(2) != 0, read.integer(3) != 0};
    // The statement must be reset before the next tid is bound, whether or not a row was found.
    read.reset();
  }
  return found;
}

// Posts, marks and position are committed together, so the stored position cannot run ahead of the
// posts it stands for.
void store_posts_page(Archive& archive, const std::vector<PostToStore>& posts, const PostsProgress& progress,
                      const std::vector<std::string>& listed) {
  sql::Db& db = archive.database();
  sql::Transaction transaction(db);
  PageWriter writer(db);
  for (const PostToStore& post : posts) writer.write(post);
  std::vector<std::string> seen = listed;
  for (const PostToStore& post : posts) seen.push_back(post.post.tid);
  // Comes after the writes: the mark is an UPDATE, and a new post has no row to mark until it is
  // inserted.
  mark_listed(db, seen);
  write_progress(db, progress);
  link_to_feed(db);
  transaction.commit();
}

void store_posts_progress(Archive& archive, const PostsProgress& progress) {
  sql::Transaction transaction(archive.database());
  write_progress(archive.database(), progress);
  // Links here too, so feed items stored since the last page are picked up even when no page
  // follows.
  link_to_feed(archive.database());
  transaction.commit();
}

void begin_posts_listing(Archive& archive) {
  sql::Db& db = archive.database();
  sql::Transaction transaction(db);
  // Changes only an existing row, hence the need for stored progress first. Going from listing 3
  // to 4 leaves all posts at 3 or lower until a page stamps them with 4.
  db.exec("UPDATE post_read SET listing = listing + 1, listing_unsure = 0 WHERE id = 1");
  transaction.commit();
}

// The flag is kept in the table, so it outlasts an interrupted read and holds until the next
// listing begins.
void mark_posts_listing_unsure(Archive& archive) {
  sql::Transaction transaction(archive.database());
  archive.database().exec("UPDATE post_read SET listing_unsure = 1 WHERE id = 1");
  transaction.commit();
}

// Does not check that the listing reached the end; the caller must call it only then, or posts on
// unread pages would be marked. In listing 4, a post stamped 4 stays and one stamped 3 is marked.
long long mark_unlisted_posts_gone(Archive& archive) {
  sql::Db& db = archive.database();
  sql::Transaction transaction(db);
  // An unsure listing leaves earlier gone marks as they were.
  if (db.scalar("SELECT coalesce((SELECT listing_unsure FROM post_read WHERE id = 1), 0)") != 0) return 0;
  // The gone = 0 condition leaves out posts already marked, so the count covers new marks alone.
  sql::Statement mark(db, "UPDATE post SET gone = 1 WHERE listed_in < ? AND gone = 0");
  mark.bind(1, current_listing(db)).run();
  const long long marked = db.changes();
  transaction.commit();
  return marked;
}

long long gone_post_count(Archive& archive) {
  return archive.database().scalar("SELECT count(*) FROM post WHERE gone = 1");
}

// Includes gone posts, whose rows are kept.
long long stored_post_count(Archive& archive) {
  return archive.database().scalar("SELECT count(*) FROM post");
}

// Replies are in a table of their own and are not counted.
long long stored_comment_count(Archive& archive) {
  return archive.database().scalar("SELECT count(*) FROM post_comment");
}

std::vector<PictureJob> post_pictures_to_fetch(Archive& archive) {
  const std::filesystem::path account_dir = archive.file().parent_path();
  // Groups by address and takes the earliest time: one address used at times 50 and 100 gives one
  // job dated 50. A comment's picture takes the comment's time, else the post's, else 0, so
  // undated ones sort first. The LEFT JOIN keeps addresses that have no picture row yet.
  sql::Statement query(
      archive.database(),
      "WITH wanted(url, t) AS ("
      " SELECT pp.url, COALESCE(p.created_time, 0) FROM post_picture pp JOIN post p ON p.tid = pp.tid"
      " UNION ALL"
      " SELECT cp.url, COALESCE(c.created_time, p.created_time, 0) FROM post_comment_picture cp"
      " JOIN post_comment c ON c.tid = cp.tid AND c.comment_id = cp.comment_id JOIN post p ON p.tid = cp.tid)"
      " SELECT w.url, MIN(w.t) AS first, pic.status, pic.local_path FROM wanted w"
      " LEFT JOIN picture pic ON pic.url = w.url GROUP BY w.url ORDER BY first, w.url");
  std::vector<PictureJob> jobs;
  while (query.step()) {
    // Skips an address only when it is recorded as saved and its file is really there. A saved
    // picture whose file has vanished is listed again, as is one recorded as failed.
    if (!query.is_null(2) && query.text_view(2) == "saved" && !query.is_null(3)) {
      std::error_code ec;
      // With the error_code overload a file system error does not throw; it counts as not on disk,
      // and the picture becomes a job.
      if (std::filesystem::is_regular_file(account_dir / std::filesystem::path(query.text(3)), ec)) continue;
    }
    jobs.push_back({query.text(0), local_from_unix(query.integer(1))});
  }
  return jobs;
}

}  // namespace tessaly
