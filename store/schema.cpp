// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/schema.hpp"

#include <string>

namespace tessaly::schema {

namespace {

// Version 1: the first archive.
//  - harvest: one row per harvest run; `cycle` groups the full harvest that
//    reads the whole feed with the resume runs that complete it.
//  - item: one row per feed item (identity rule in store/identity.hpp); the
//    list record's fields as read (author, state_label, post_time, content,
//    image, comment_*) beside the page's own forms (time_text, text with its
//    line breaks, every picture in item_picture).
//  - person: the people met; picture: every picture address once, with the
//    state of its local copy; feed_segment: which parts of the feed an
//    unfinished full harvest stored; item_search: the full-text index
//    (trigram) of the post text, the comment text and the author's name.
//    Indexing costs far more than storing, so a page's transaction only
//    queues its items in search_pending (triggers keep the queue exact,
//    including changed and removed items); Archive::index_for_search moves
//    the queue into the index after a harvest, in batches.
// Times are microseconds since 1970-01-01 00:00 local time, without zone.
constexpr const char* version_1 = R"sql(
CREATE TABLE meta(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;

CREATE TABLE harvest(
  id INTEGER PRIMARY KEY,
  mode TEXT NOT NULL CHECK (mode IN ('first', 'update', 'full', 'resume')),
  cycle INTEGER REFERENCES harvest(id),
  completes_cycle INTEGER NOT NULL DEFAULT 0,
  started_at INTEGER NOT NULL,
  ended_at INTEGER,
  outcome TEXT NOT NULL DEFAULT 'running',
  feed_count INTEGER,
  pages_read INTEGER NOT NULL DEFAULT 0,
  pages_lost INTEGER NOT NULL DEFAULT 0,
  new_items INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE person(
  uin TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  avatar_url TEXT NOT NULL,
  avatar_path TEXT,
  first_seen INTEGER NOT NULL REFERENCES harvest(id),
  last_seen INTEGER NOT NULL REFERENCES harvest(id)
);

CREATE TABLE item(
  id INTEGER PRIMARY KEY,
  identity_key INTEGER NOT NULL,
  has_author INTEGER NOT NULL,
  author_uin TEXT NOT NULL,
  author_name TEXT NOT NULL,
  state_label TEXT,
  post_time INTEGER,
  time_text TEXT NOT NULL,
  time_low INTEGER NOT NULL,
  time_high INTEGER NOT NULL,
  sort_time INTEGER NOT NULL,
  content TEXT,
  text TEXT NOT NULL,
  image TEXT,
  has_comment INTEGER NOT NULL,
  comment_time INTEGER,
  comment_time_text TEXT NOT NULL DEFAULT '',
  comment_content TEXT,
  first_seen INTEGER NOT NULL REFERENCES harvest(id),
  last_seen INTEGER NOT NULL REFERENCES harvest(id),
  gone_since INTEGER REFERENCES harvest(id)
);
CREATE INDEX item_by_identity ON item(identity_key);
CREATE INDEX item_by_time ON item(sort_time DESC, id);

CREATE TABLE picture(
  id INTEGER PRIMARY KEY,
  url TEXT NOT NULL UNIQUE,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'saved', 'failed')),
  size_kept TEXT,
  local_path TEXT,
  reason TEXT,
  attempts INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER
);

CREATE TABLE item_picture(
  item_id INTEGER NOT NULL REFERENCES item(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  picture_id INTEGER NOT NULL REFERENCES picture(id),
  PRIMARY KEY (item_id, position)
) WITHOUT ROWID;
CREATE INDEX item_picture_by_picture ON item_picture(picture_id);

CREATE TABLE feed_segment(
  id INTEGER PRIMARY KEY,
  cycle INTEGER NOT NULL REFERENCES harvest(id),
  harvest_id INTEGER NOT NULL REFERENCES harvest(id),
  first_item INTEGER NOT NULL REFERENCES item(id),
  last_item INTEGER NOT NULL REFERENCES item(id),
  first_offset INTEGER NOT NULL,
  last_offset INTEGER NOT NULL,
  reaches_end INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX feed_segment_by_cycle ON feed_segment(cycle);

CREATE VIRTUAL TABLE item_search USING fts5(
  text, comment_content, author_name,
  content = 'item', content_rowid = 'id', tokenize = 'trigram'
);
CREATE TABLE search_pending(
  item_id INTEGER PRIMARY KEY
);
CREATE TRIGGER item_search_insert AFTER INSERT ON item BEGIN
  INSERT OR IGNORE INTO search_pending(item_id) VALUES (new.id);
END;
CREATE TRIGGER item_search_update AFTER UPDATE OF text, comment_content, author_name ON item
WHEN old.text IS NOT new.text OR old.comment_content IS NOT new.comment_content
  OR old.author_name IS NOT new.author_name BEGIN
  INSERT INTO item_search(item_search, rowid, text, comment_content, author_name)
  SELECT 'delete', old.id, old.text, old.comment_content, old.author_name
  WHERE NOT EXISTS (SELECT 1 FROM search_pending WHERE item_id = old.id);
  INSERT OR IGNORE INTO search_pending(item_id) VALUES (new.id);
END;
CREATE TRIGGER item_search_delete AFTER DELETE ON item BEGIN
  INSERT INTO item_search(item_search, rowid, text, comment_content, author_name)
  SELECT 'delete', old.id, old.text, old.comment_content, old.author_name
  WHERE NOT EXISTS (SELECT 1 FROM search_pending WHERE item_id = old.id);
  DELETE FROM search_pending WHERE item_id = old.id;
END;
)sql";

void create_version_1(sql::Db& db) {
  db.exec(version_1);
}

// Version 2: the same picture table with its state check written as plain
// comparisons. SQLite 3.40 builds a temporary table for every row that an
// IN list checks, which made storing a picture address cost more than the
// rest of its item. A CHECK cannot be altered, so the table is rebuilt
// (foreign keys are off while a migration runs) and renamed into place,
// which leaves item_picture's reference to it as it was.
constexpr const char* version_2 = R"sql(
CREATE TABLE picture_v2(
  id INTEGER PRIMARY KEY,
  url TEXT NOT NULL UNIQUE,
  status TEXT NOT NULL DEFAULT 'pending'
    CHECK (status = 'pending' OR status = 'saved' OR status = 'failed'),
  size_kept TEXT,
  local_path TEXT,
  reason TEXT,
  attempts INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER
);
INSERT INTO picture_v2(id, url, status, size_kept, local_path, reason, attempts, updated_at)
  SELECT id, url, status, size_kept, local_path, reason, attempts, updated_at FROM picture;
DROP TABLE picture;
ALTER TABLE picture_v2 RENAME TO picture;
)sql";

void rebuild_picture_table(sql::Db& db) {
  db.exec(version_2);
}

// Version 3: storing a page writes less per item.
//  - The search index no longer learns of new items through a queue that an
//    insert trigger filled row by row: search_progress holds the highest item
//    id the index has taken, every item above it waits for the index, and
//    search_pending queues only items at or below it whose text, comment or
//    author name changed (search_queue lists both). Item ids only grow: when
//    the highest item is removed, the mark comes down with it, so the id
//    that SQLite hands out next is above the mark again.
//  - The item table drops its references to harvest (first_seen, last_seen,
//    gone_since): the writer takes them from the harvest it runs, and their
//    checks cost a look-up per column and row. The table is rebuilt for it
//    and renamed into place; its indexes and triggers come back after.
constexpr const char* version_3 = R"sql(
CREATE TABLE item_v3(
  id INTEGER PRIMARY KEY,
  identity_key INTEGER NOT NULL,
  has_author INTEGER NOT NULL,
  author_uin TEXT NOT NULL,
  author_name TEXT NOT NULL,
  state_label TEXT,
  post_time INTEGER,
  time_text TEXT NOT NULL,
  time_low INTEGER NOT NULL,
  time_high INTEGER NOT NULL,
  sort_time INTEGER NOT NULL,
  content TEXT,
  text TEXT NOT NULL,
  image TEXT,
  has_comment INTEGER NOT NULL,
  comment_time INTEGER,
  comment_time_text TEXT NOT NULL DEFAULT '',
  comment_content TEXT,
  first_seen INTEGER NOT NULL,
  last_seen INTEGER NOT NULL,
  gone_since INTEGER
);
INSERT INTO item_v3 SELECT id, identity_key, has_author, author_uin, author_name, state_label, post_time,
  time_text, time_low, time_high, sort_time, content, text, image, has_comment, comment_time,
  comment_time_text, comment_content, first_seen, last_seen, gone_since FROM item;
DROP TABLE item;
ALTER TABLE item_v3 RENAME TO item;
CREATE INDEX item_by_identity ON item(identity_key);
CREATE INDEX item_by_time ON item(sort_time DESC, id);

CREATE TABLE search_progress(
  indexed_through INTEGER NOT NULL
);
INSERT INTO search_progress(indexed_through) SELECT coalesce(max(id), 0) FROM item;
CREATE VIEW search_queue(item_id) AS
  SELECT item_id FROM search_pending
  UNION ALL SELECT id FROM item WHERE id > (SELECT indexed_through FROM search_progress);
CREATE TRIGGER item_search_update AFTER UPDATE OF text, comment_content, author_name ON item
WHEN (old.text IS NOT new.text OR old.comment_content IS NOT new.comment_content
  OR old.author_name IS NOT new.author_name)
  AND old.id <= (SELECT indexed_through FROM search_progress) BEGIN
  INSERT INTO item_search(item_search, rowid, text, comment_content, author_name)
  SELECT 'delete', old.id, old.text, old.comment_content, old.author_name
  WHERE NOT EXISTS (SELECT 1 FROM search_pending WHERE item_id = old.id);
  INSERT OR IGNORE INTO search_pending(item_id) VALUES (new.id);
END;
CREATE TRIGGER item_search_delete AFTER DELETE ON item
WHEN old.id <= (SELECT indexed_through FROM search_progress) BEGIN
  INSERT INTO item_search(item_search, rowid, text, comment_content, author_name)
  SELECT 'delete', old.id, old.text, old.comment_content, old.author_name
  WHERE NOT EXISTS (SELECT 1 FROM search_pending WHERE item_id = old.id);
  DELETE FROM search_pending WHERE item_id = old.id;
  UPDATE search_progress SET indexed_through = (SELECT coalesce(max(id), 0) FROM item)
  WHERE indexed_through > (SELECT coalesce(max(id), 0) FROM item);
END;
)sql";

void index_by_progress(sql::Db& db) {
  db.exec(version_3);
}

// Version 4: a page of the feed writes fewer index pages.
//  - An index on identity_key alone put each new item on a page of its own
//    in that index (the key is a hash), so storing a page of the feed wrote
//    about a hundred index pages. A reading looks for its stored twins among
//    the items stored near its time instead (item_by_time, which now carries
//    the key so that the look-up reads no rows), and among the items without
//    a time, whose window has no bounds (the partial index, which a timed
//    item never touches).
//  - item_picture names each picture by its address. The picture table
//    keeps the state of a picture's local copy and gets its row when the
//    first download of the address is recorded; an address without a row
//    waits for its download. Storing a picture was five index writes and
//    two reference checks; now it is one row appended to item_picture. Its
//    rows go with their item through a trigger instead of a reference.
//  - The list's content is, as a rule, the post text without its line
//    breaks. Such an item keeps only its text (content_from_text = 1); any
//    other content is kept as it came (content_stored). Readers take the
//    content from the view item_with_content. (A generated column would
//    be computed on every insert as well.)
constexpr const char* version_4 = R"sql(
DROP INDEX item_by_identity;
DROP INDEX item_by_time;
CREATE INDEX item_by_time ON item(sort_time DESC, id, identity_key);
CREATE INDEX item_untimed_by_identity ON item(identity_key) WHERE post_time IS NULL;

CREATE TABLE item_picture_v4(
  item_id INTEGER NOT NULL,
  position INTEGER NOT NULL,
  url TEXT NOT NULL,
  PRIMARY KEY (item_id, position)
) WITHOUT ROWID;
INSERT INTO item_picture_v4(item_id, position, url)
  SELECT ip.item_id, ip.position, p.url FROM item_picture ip JOIN picture p ON p.id = ip.picture_id;
DROP TABLE item_picture;
ALTER TABLE item_picture_v4 RENAME TO item_picture;
CREATE TRIGGER item_picture_follows_item AFTER DELETE ON item BEGIN
  DELETE FROM item_picture WHERE item_id = old.id;
END;

ALTER TABLE item RENAME COLUMN content TO content_stored;
ALTER TABLE item ADD COLUMN content_from_text INTEGER NOT NULL DEFAULT 0;
CREATE VIEW item_with_content AS SELECT *,
  CASE WHEN content_from_text THEN replace(text, char(10), '') ELSE content_stored END AS content
  FROM item;
)sql";

void index_fewer_pages(sql::Db& db) {
  db.exec(version_4);
}

// Version 5: what the service says exactly about an item, where it says it.
//  - abstime: the post time in Unix seconds as the service gave it, and
//    exact_time the same moment in local microseconds; the timeline, search,
//    the on-this-day view and the offline archive show it in place of the
//    time read from the text.
//  - service_id: the item's id (the answer's key, or data-tid); two readings
//    that both carry one are one item exactly when the ids are equal.
//    original_id: a forward's original (data-origtid). comment_count: the
//    number of comments the service counted.
// Lists read the archive in the feed's order: the cycle (or run) that first
// stored an item, newest first, then the order it was stored in.
constexpr const char* version_5 = R"sql(
ALTER TABLE item ADD COLUMN abstime INTEGER;
ALTER TABLE item ADD COLUMN exact_time INTEGER;
ALTER TABLE item ADD COLUMN service_id TEXT;
ALTER TABLE item ADD COLUMN original_id TEXT;
ALTER TABLE item ADD COLUMN comment_count INTEGER;
CREATE INDEX item_by_service_id ON item(service_id) WHERE service_id IS NOT NULL;
DROP VIEW item_with_content;
CREATE VIEW item_with_content AS SELECT *,
  CASE WHEN content_from_text THEN replace(text, char(10), '') ELSE content_stored END AS content
  FROM item;
)sql";

void keep_exact_data(sql::Db& db) {
  db.exec(version_5);
}

}  // namespace

const std::vector<Migration>& migrations() {
  static const std::vector<Migration> steps = {
      {1, "the first archive", &create_version_1},
      {2, "picture states checked without a temporary table", &rebuild_picture_table},
      {3, "search index progress by item id; items without references to harvests", &index_by_progress},
      {4, "identity looked up by time; pictures of an item by address", &index_fewer_pages},
      {5, "exact time, id, original id and comment count of an item", &keep_exact_data},
  };
  return steps;
}

int current_version() {
  return migrations().back().to_version;
}

int version_of(sql::Db& db) {
  return static_cast<int>(db.scalar("PRAGMA user_version"));
}

void migrate(sql::Db& db, int target) {
  const int found = version_of(db);
  if (found > target) {
    throw ArchiveError(ArchiveErrorKind::newer_version,
                       "档案由更新版本的 Tessaly 写入（档案版本 " + std::to_string(found) +
                           "，本程序支持到 " + std::to_string(target) + "），请升级 Tessaly；档案未作修改");
  }
  // A step may rebuild a table that others refer to; the pragma cannot
  // change inside a transaction.
  db.exec("PRAGMA foreign_keys = OFF");
  for (const Migration& step : migrations()) {
    if (step.to_version <= found || step.to_version > target) continue;
    sql::Transaction transaction(db);
    step.apply(db);
    db.exec("PRAGMA user_version = " + std::to_string(step.to_version));
    transaction.commit();
  }
}

}  // namespace tessaly::schema
