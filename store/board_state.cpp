// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/board_state.hpp"

#include <map>

#include "store/module_schema.hpp"

namespace tessaly::board_state {

namespace {

// Runs as the version 1 step that prepare hands to migrate. The statements have no IF NOT EXISTS,
// so a second run on the same database would fail; has_tables relies on the recorded version
// instead of looking for the tables.
void create_tables(sql::Db& db) {
  db.exec(
      "CREATE TABLE board_message (id TEXT PRIMARY KEY, uin TEXT NOT NULL, nickname TEXT NOT NULL,"
      " markup TEXT NOT NULL, text TEXT NOT NULL, time INTEGER, secret INTEGER NOT NULL,"
      " reply_count INTEGER NOT NULL)");
  // A reply is keyed by its message and its index in the message's list, counted from 0. No
  // foreign key ties it to board_message, so write_message has to clear old replies itself.
  db.exec(
      "CREATE TABLE board_reply (message_id TEXT NOT NULL, position INTEGER NOT NULL, uin TEXT NOT NULL,"
      " nickname TEXT NOT NULL, markup TEXT NOT NULL, text TEXT NOT NULL, time INTEGER,"
      " PRIMARY KEY (message_id, position))");
  // The CHECK allows one row at most, which set_progress overwrites each time.
  db.exec(
      "CREATE TABLE board_progress (id INTEGER PRIMARY KEY CHECK (id = 1), running INTEGER NOT NULL,"
      " next_start INTEGER NOT NULL)");
}

// The readers ask this first, since SQLite rejects a query on a table that does not exist; an
// archive never prepared then reads as empty.
bool has_tables(sql::Db& db) {
  return module_schema::version_of(db, kModule) > 0;
}

// True when the stored copy differs from `message` (or there is none).
bool changed(sql::Db& db, const BoardMessage& message) {
  // Markup, number of replies and the secret flag decide; the other columns are not compared. A
  // message stored with 2 replies and read again with 3 is changed even if its markup is the same.
  sql::Statement stored(db, "SELECT markup, reply_count, secret FROM board_message WHERE id = ?");
  stored.bind(1, message.id);
  if (!stored.step()) return true;
  return stored.text_view(0) != message.markup ||
         stored.integer(1) != static_cast<std::int64_t>(message.replies.size()) ||
         (stored.integer(2) != 0) != message.secret;
}

// Opens no transaction of its own: store_page holds one around the message row and its replies, so
// that reply_count and the reply rows are committed together.
void write_message(sql::Db& db, const BoardMessage& m) {
  sql::Statement insert(db,
                        "INSERT OR REPLACE INTO board_message (id, uin, nickname, markup, text, time, secret,"
                        " reply_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, m.id).bind(2, m.uin).bind(3, m.nickname).bind(4, m.markup).bind(5, m.text);
  insert.bind(6, m.time ? std::optional<std::int64_t>(*m.time) : std::nullopt);
  insert.bind(7, std::int64_t{m.secret}).bind(8, static_cast<std::int64_t>(m.replies.size()));
  insert.run();
  // Old replies go before the new ones are inserted: position 0 would otherwise clash with the
  // primary key, and when 3 replies shrink to 1, positions 1 and 2 would stay behind.
  sql::Statement clear(db, "DELETE FROM board_reply WHERE message_id = ?");
  clear.bind(1, m.id).run();
  sql::Statement reply(db,
                       "INSERT INTO board_reply (message_id, position, uin, nickname, markup, text, time)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?)");
  for (std::size_t i = 0; i < m.replies.size(); ++i) {
    const BoardEntry& r = m.replies[i];
    reply.bind(1, m.id).bind(2, static_cast<std::int64_t>(i)).bind(3, r.uin).bind(4, r.nickname);
    // A missing time is bound as NULL, which entry_of turns back into an unset time.
    reply.bind(5, r.markup)
        .bind(6, r.text)
        .bind(7, r.time ? std::optional<std::int64_t>(*r.time) : std::nullopt);
    reply.run();
  }
}

void set_progress(sql::Db& db, bool running, long long next_start) {
  sql::Statement write(db,
                       "INSERT OR REPLACE INTO board_progress (id, running, next_start) VALUES (1, ?, ?)");
  write.bind(1, std::int64_t{running}).bind(2, std::int64_t{next_start}).run();
}

// Reads five columns in a row from `first`: uin, nickname, markup, text, time. Both queries in
// messages() must select them in this order.
BoardEntry entry_of(const sql::Statement& row, int first) {
  BoardEntry e;
  e.uin = row.text(first);
  e.nickname = row.text(first + 1);
  e.markup = row.text(first + 2);
  e.text = row.text(first + 3);
  if (const auto t = row.optional_integer(first + 4)) e.time = *t;
  return e;
}

}  // namespace

void prepare(sql::Db& db) {
  module_schema::migrate(db, kModule, {{1, "留言板的留言、回复与进度", &create_tables}});
}

// After finish() this still returns a value, with running false; nullopt means that the tables or
// the row are missing.
std::optional<Progress> progress(sql::Db& db) {
  if (!has_tables(db)) return std::nullopt;
  sql::Statement row(db, "SELECT running, next_start FROM board_progress WHERE id = 1");
  if (!row.step()) return std::nullopt;
  return Progress{row.integer(0) != 0, row.integer(1)};
}

void begin(sql::Db& db, long long start) {
  sql::Transaction transaction(db);
  set_progress(db, true, start);
  transaction.commit();
}

long long store_page(sql::Db& db, const std::vector<BoardMessage>& messages, long long next_start) {
  sql::Transaction transaction(db);
  long long fresh = 0;
  for (const BoardMessage& m : messages) {
    // Unchanged messages are neither written nor counted: a page with one new message, one with an
    // added reply and one as stored returns 2.
    if (!changed(db, m)) continue;
    ++fresh;
    write_message(db, m);
  }
  // The place moves only during a read that begin() started. Pages stored outside such a read
  // leave the progress as it was.
  if (const auto now = progress(db); now && now->running) set_progress(db, true, next_start);
  transaction.commit();
  return fresh;
}

void finish(sql::Db& db) {
  sql::Transaction transaction(db);
  set_progress(db, false, 0);
  transaction.commit();
}

long long message_count(sql::Db& db) {
  return has_tables(db) ? db.scalar("SELECT count(*) FROM board_message") : 0;
}

std::vector<BoardMessage> messages(sql::Db& db) {
  std::vector<BoardMessage> list;
  if (!has_tables(db)) return list;
  // Maps a message id to its index in the list; an index stays valid when push_back moves the
  // elements, a pointer would not.
  std::map<std::string, std::size_t> at;
  // `time IS NULL` is 0 for timed messages and 1 for the rest, so those without a time come last.
  // Equal times are ordered by id, compared as text.
  sql::Statement rows(db,
                      "SELECT uin, nickname, markup, text, time, id, secret FROM board_message"
                      " ORDER BY time IS NULL, time DESC, id DESC");
  while (rows.step()) {
    BoardMessage m;
    static_cast<BoardEntry&>(m) = entry_of(rows, 0);
    m.id = rows.text(5);
    m.secret = rows.integer(6) != 0;
    at[m.id] = list.size();
    list.push_back(std::move(m));
  }
  sql::Statement replies(db,
                         "SELECT uin, nickname, markup, text, time, message_id FROM board_reply"
                         " ORDER BY message_id, position");
  // Replies arrive by position within each message, so appending restores their order. One whose
  // message is not in the list is skipped.
  while (replies.step())
    if (const auto it = at.find(replies.text(5)); it != at.end())
      list[it->second].replies.push_back(entry_of(replies, 0));
  return list;
}

}  // namespace tessaly::board_state
