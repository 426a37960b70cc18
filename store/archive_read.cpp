// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <unordered_map>

#include <sqlite3.h>

#include "store/archive_impl.hpp"
#include "store/identity.hpp"

namespace tessaly {

namespace {

// One shared User per (uin, name), as a harvest shares an author between a
// message, its comment and the friends list.
class People {
 public:
  explicit People(const Endpoints& endpoints) : endpoints_(endpoints) {}

  // Builds a User only when the pair is new, so equal pairs give the same pointer. The same uin
  // under two names gives two Users.
  UserPtr get(std::string_view uin, std::string_view name) {
    key_.assign(uin);
    // The zero byte keeps apart pairs that would otherwise join to the same text: uin 12 with name
    // 3a and uin 123 with name a would both read 123a.
    key_.push_back('\0');
    key_.append(name);
    // A new key gets a null pointer from operator[], which the next line takes as the sign to
    // build the User.
    auto& slot = users_[key_];
    if (!slot) slot = make_user(endpoints_, std::string(uin), std::string(name));
    return slot;
  }

 private:
  // Held by reference and used for each new pair, so the Endpoints must outlive this object; in
  // load_feed and load_items it lives for one call.
  const Endpoints& endpoints_;
  // A member, not a local, so that its buffer is reused between look-ups.
  std::string key_;
  std::unordered_map<std::string, UserPtr> users_;
};

// In the feed's order, as the harvests read it: the items the newest
// harvest (a full harvest with the runs that resumed it counts as one) first
// stored come first, each harvest's in the order it stored them. The cleanup
// then keeps the same copy of a repeated text as on the harvest as read.
constexpr const char* item_columns =
    "SELECT i.id, i.has_author, i.author_uin, i.author_name, i.state_label, i.post_time, i.content, i.image, "
    "i.has_comment, i.comment_time, i.comment_content, i.gone_since, i.time_text, i.text, i.first_seen, "
    "i.last_seen, i.comment_time_text, i.abstime, i.service_id, i.original_id, i.comment_count "
    "FROM item_with_content AS i LEFT JOIN harvest AS h ON h.id = i.first_seen "
    "ORDER BY coalesce(h.cycle, h.id, i.first_seen) DESC, i.id";

// A null time stays empty; read as an integer, SQLite would give 0, which is a real point in time.
std::optional<DateTime> optional_time(const sql::Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return from_micros(row.integer(column));
}

// Reads by position in item_columns, as load_items does for the remaining columns, so a column
// inserted in the middle of that list shifts the numbers in both.
MessagePtr message_of(const sql::Statement& row, People& people) {
  auto m = std::make_shared<Message>();
  if (row.integer(1) != 0) m->user = people.get(row.text_view(2), row.text_view(3));
  m->type = row.optional_text(4);
  m->time = optional_time(row, 5);
  m->content = row.optional_text(6);
  m->images = row.optional_text(7);
  if (row.integer(8) != 0) {
    m->comment = std::make_shared<Comment>();
    // The row names one author, which the comment shares; with has_author 0 neither is given one.
    m->comment->user = m->user;
    m->comment->time = optional_time(row, 9);
    m->comment->content = row.optional_text(10);
  }
  return m;
}

// Uses the same People as the messages: a person whose uin and name both match an item's author is
// that very User, while one listed under another name is a separate object.
std::vector<UserPtr> load_people(sql::Db& db, People& people) {
  sql::Statement query(db, "SELECT uin, name FROM person ORDER BY rowid");
  std::vector<UserPtr> result;
  while (query.step()) result.push_back(people.get(query.text_view(0), query.text_view(1)));
  return result;
}

}  // namespace

ArchiveFeed Archive::load_feed(const Endpoints& endpoints) {
  sql::Db& db = *impl_->db;
  db.exec("BEGIN");  // one snapshot for all three reads
  try {
    People people(endpoints);
    ArchiveFeed feed;
    feed.messages.reserve(static_cast<std::size_t>(db.scalar("SELECT count(*) FROM item")));
    sql::Statement query(db, item_columns);
    while (query.step()) {
      feed.messages.push_back(message_of(query, people));
      // Keyed by the Message's address, which stays put while the vector grows, since only the
      // pointers to it move.
      if (!query.is_null(11)) feed.gone.insert(feed.messages.back().get());
    }
    feed.friends = load_people(db, people);
    db.exec("COMMIT");
    return feed;
  } catch (...) {
    // Unwinding has already destroyed query, so its read is over. Without the rollback the
    // connection would stay in the transaction and the next BEGIN would fail.
    db.exec("ROLLBACK");
    throw;
  }
}

std::vector<ArchivedItem> Archive::load_items(const Endpoints& endpoints) {
  sql::Db& db = *impl_->db;
  // Outside the try: if BEGIN fails because a transaction is already open, the caller's
  // transaction is not rolled back here.
  db.exec("BEGIN");
  try {
    std::unordered_map<std::int64_t, std::vector<std::string>> pictures;
    // One pass over all pictures instead of a query per item; ordering by position gives each
    // vector its order.
    sql::Statement picture_query(db, "SELECT item_id, url FROM item_picture ORDER BY item_id, position");
    while (picture_query.step()) pictures[picture_query.integer(0)].push_back(picture_query.text(1));

    People people(endpoints);
    std::vector<ArchivedItem> items;
    sql::Statement query(db, item_columns);
    while (query.step()) {
      ArchivedItem a;
      a.id = query.integer(0);
      a.item.message = message_of(query, people);
      a.item.time_text = query.text(12);
      a.item.text = query.text(13);
      a.item.comment_time_text = query.text(16);
      a.item.abstime = query.optional_integer(17);
      // A null id becomes an empty string, whereas a null abstime or comment_count stays an empty
      // optional.
      a.item.id = query.is_null(18) ? std::string() : query.text(18);
      a.item.original_id = query.is_null(19) ? std::string() : query.text(19);
      a.item.comment_count = query.optional_integer(20);
      // Moving the list out uses up the map's entry, which relies on each item id coming up once.
      if (auto it = pictures.find(a.id); it != pictures.end()) a.item.pictures = std::move(it->second);
      a.first_seen = query.integer(14);
      a.last_seen = query.integer(15);
      a.gone_since = query.optional_integer(11);
      items.push_back(std::move(a));
    }
    db.exec("COMMIT");
    return items;
  } catch (...) {
    db.exec("ROLLBACK");
    throw;
  }
}

// An unknown mode or outcome text throws ArchiveError(damaged), so one such row fails the whole
// read; find_archives then lists that archive with the message.
HarvestRun read_harvest_row(const sql::Statement& row) {
  HarvestRun run;
  run.id = row.integer(0);
  run.mode = mode_from_name(row.text_view(1));
  run.cycle = row.optional_integer(2);
  run.completes_cycle = row.integer(3) != 0;
  run.started = from_micros(row.integer(4));
  if (!row.is_null(5)) run.ended = from_micros(row.integer(5));
  run.outcome = outcome_from_name(row.text_view(6));
  run.feed_count = row.optional_integer(7);
  run.pages_read = row.integer(8);
  run.pages_lost = row.integer(9);
  run.new_items = row.integer(10);
  return run;
}

std::vector<HarvestRun> Archive::harvests() {
  sql::Statement query(*impl_->db, std::string("SELECT ") + harvest_columns + " FROM harvest ORDER BY id");
  std::vector<HarvestRun> runs;
  while (query.step()) runs.push_back(read_harvest_row(query));
  return runs;
}

// The newest run by id, whether or not it has ended; empty when there are no runs.
std::optional<HarvestRun> Archive::last_harvest() {
  sql::Statement query(*impl_->db,
                       std::string("SELECT ") + harvest_columns + " FROM harvest ORDER BY id DESC LIMIT 1");
  if (!query.step()) return std::nullopt;
  return read_harvest_row(query);
}

std::int64_t Archive::item_count() {
  return impl_->db->scalar("SELECT count(*) FROM item");
}

void Archive::release_memory() {
  sqlite3_db_release_memory(impl_->db->handle());
}

ArchiveSummary Archive::summary() {
  ArchiveSummary s;
  s.file = impl_->file;
  sql::Statement meta(*impl_->db, "SELECT key, value FROM meta WHERE key IN ('owner_uin', 'owner_name')");
  while (meta.step()) {
    (meta.text_view(0) == "owner_uin" ? s.uin : s.name) = meta.text(1);
  }
  s.items = item_count();
  s.last_harvest = last_harvest();
  return s;
}

std::vector<ArchiveListing> find_archives(const std::filesystem::path& base_dir) {
  std::vector<ArchiveListing> listings;
  std::error_code error;
  // With the error code, a missing or unreadable base directory gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(base_dir, error)) {
    std::error_code entry_error;
    if (!entry.is_directory(entry_error)) continue;
    const auto file = Archive::file_in(entry.path());
    if (!std::filesystem::is_regular_file(file, entry_error)) continue;
    ArchiveListing listing;
    listing.file = file;
    // Copied by iterators because u8string() returns a std::u8string from C++20 on, which does not
    // assign to a std::string.
    const auto name = entry.path().filename().u8string();
    listing.account_dir_name.assign(name.begin(), name.end());
    try {
      // Closed again before the next directory is looked at. The summary is assigned only once it
      // is complete, so a listing with an error keeps its initial summary.
      Archive archive(file, ArchiveAccess::read);
      listing.summary = archive.summary();
    } catch (const ArchiveError& e) {
      listing.error = e.what();
    }
    listings.push_back(std::move(listing));
  }
  // Directory iteration has no set order. Names compare as text, so 10 comes before 9.
  std::sort(listings.begin(), listings.end(), [](const ArchiveListing& a, const ArchiveListing& b) {
    return a.account_dir_name < b.account_dir_name;
  });
  return listings;
}

}  // namespace tessaly
