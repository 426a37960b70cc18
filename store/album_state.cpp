// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/album_state.hpp"

#include <set>

#include "service/album_files.hpp"
#include "store/module_schema.hpp"

namespace tessaly {

namespace {

// Keeps the state of albums and photos in two SQLite tables and turns rows into structs and back.
// The album list has to be stored before any photos, because finishing an album copies the count
// and upload time in its row as the mark it was read at; comparing that mark with the row later
// shows whether the photos are up to date. Photos then arrive page by page, and those without a
// local path are offered for download until a save is recorded. The SELECT column lists and the
// functions that read them by index must change together.
void create_tables(sql::Db& db) {
  db.exec(
      "CREATE TABLE album ("
      " id TEXT PRIMARY KEY, position INTEGER NOT NULL, name TEXT NOT NULL, description TEXT NOT NULL,"
      " created INTEGER, last_upload INTEGER, photo_count INTEGER NOT NULL, privacy INTEGER NOT NULL,"
      " cover_url TEXT NOT NULL, folder TEXT NOT NULL UNIQUE, readable INTEGER NOT NULL DEFAULT 1,"
      " next_start INTEGER NOT NULL DEFAULT 0, read_count INTEGER, read_last_upload INTEGER);"
      "CREATE TABLE album_photo ("
      " album_id TEXT NOT NULL, key TEXT NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,"
      " description TEXT NOT NULL, uploaded INTEGER, shot INTEGER, width INTEGER NOT NULL,"
      " height INTEGER NOT NULL, url TEXT NOT NULL, origin_url TEXT NOT NULL, raw_url TEXT NOT NULL,"
      " is_video INTEGER NOT NULL, video_url TEXT NOT NULL, local_path TEXT, failure TEXT,"
      " PRIMARY KEY (album_id, key));");
}

const std::vector<schema::Migration>& steps() {
  static const std::vector<schema::Migration> list = {{1, "albums and their photos", &create_tables}};
  return list;
}

// A missing time stays missing, so it is kept apart from second 0; time_of() is the way back.
std::optional<std::int64_t> unix_of(const std::optional<DateTime>& t) {
  if (!t) return std::nullopt;
  return unix_from_local(*t);
}

std::optional<DateTime> time_of(const sql::Statement& row, int column) {
  const auto seconds = row.optional_integer(column);
  if (!seconds) return std::nullopt;
  return local_from_unix(*seconds);
}

std::set<std::string> folders_in_use(sql::Db& db) {
  std::set<std::string> folders;
  // SQLite's built-in lower() folds ASCII letters only, as lower_ascii() does, so these names and
  // the ones free_folder() looks up compare alike.
  sql::Statement rows(db, "SELECT lower(folder) FROM album");
  while (rows.step()) folders.insert(rows.text(0));
  return folders;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A folder no other album has (compared without case, as some disks do).
std::string free_folder(const std::string& name, std::set<std::string>& used) {
  const std::string base = safe_folder_name(name);
  std::string folder = base;
  // With "trip" in use, "Trip" is refused and the name numbered 2 is tried, then 3. Each try
  // numbers the base name again, so suffixes do not pile up.
  for (int n = 2; used.count(lower_ascii(folder)) > 0; ++n) folder = numbered_folder_name(base, n);
  // Reserved at once, because the set is loaded only once per list and a later album in that list
  // may have the same name.
  used.insert(lower_ascii(folder));
  return folder;
}

bool album_known(sql::Db& db, const std::string& id) {
  sql::Statement find(db, "SELECT 1 FROM album WHERE id = ?");
  find.bind(1, id);
  return find.step();
}

// IS treats two NULLs as equal, so an album without an upload time can still count as read whole.
// photo_count is never NULL, so a NULL read_count gives 0 here.
const char* const kAlbumColumns =
    "id, name, description, created, last_upload, photo_count, privacy, cover_url, folder, readable,"
    " next_start, (read_count IS photo_count AND read_last_upload IS last_upload)";

StoredAlbum album_of(const sql::Statement& row) {
  StoredAlbum stored;
  Album& a = stored.album;
  a.id = row.text(0);
  a.name = row.text(1);
  a.description = row.text(2);
  a.created = time_of(row, 3);
  a.last_upload = time_of(row, 4);
  a.photo_count = row.integer(5);
  a.privacy = static_cast<int>(row.integer(6));
  a.cover_url = row.text(7);
  stored.folder = row.text(8);
  stored.readable = row.integer(9) != 0;
  stored.next_start = row.integer(10);
  stored.read_whole = row.integer(11) != 0;
  return stored;
}

// A photo not saved yet has a NULL path, which is read as the empty text StoredPhoto uses for it.
const char* const kPhotoColumns =
    "key, name, description, uploaded, shot, width, height, url, origin_url, raw_url, is_video, video_url,"
    " coalesce(local_path, '')";

StoredPhoto photo_of(const sql::Statement& row) {
  StoredPhoto stored;
  AlbumPhoto& p = stored.photo;
  p.key = row.text(0);
  p.name = row.text(1);
  p.description = row.text(2);
  p.uploaded = time_of(row, 3);
  p.shot = time_of(row, 4);
  p.width = static_cast<int>(row.integer(5));
  p.height = static_cast<int>(row.integer(6));
  p.url = row.text(7);
  p.origin_url = row.text(8);
  p.raw_url = row.text(9);
  p.is_video = row.integer(10) != 0;
  p.video_url = row.text(11);
  stored.local_path = row.text(12);
  return stored;
}

}  // namespace

void prepare_album_tables(sql::Db& db) {
  module_schema::migrate(db, "albums", steps());
}

bool has_album_tables(sql::Db& db) {
  return module_schema::version_of(db, "albums") > 0;
}

std::vector<StoredAlbum> stored_albums(sql::Db& db) {
  std::vector<StoredAlbum> albums;
  // An album missing from the latest list keeps its old position, so two albums can share one; the
  // id then settles their order.
  sql::Statement rows(db, std::string("SELECT ") + kAlbumColumns + " FROM album ORDER BY position, id");
  while (rows.step()) albums.push_back(album_of(rows));
  return albums;
}

void store_album_list(sql::Db& db, const std::vector<Album>& albums) {
  sql::Transaction transaction(db);
  std::set<std::string> used = folders_in_use(db);
  sql::Statement update(
      db,
      "UPDATE album SET position = ?, name = ?, description = ?, created = ?, last_upload = ?,"
      " photo_count = ?, privacy = ?, cover_url = ? WHERE id = ?");
  sql::Statement insert(db,
                        "INSERT INTO album (position, name, description, created, last_upload, photo_count,"
                        " privacy, cover_url, id, folder) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  std::int64_t position = 0;
  for (const Album& a : albums) {
    // Asked inside the loop, so an id that comes twice in one list is inserted the first time and
    // updated the second, ending with the later position.
    const bool known = album_known(db, a.id);
    sql::Statement& write = known ? update : insert;
    // Both statements number their first nine parameters alike, with the id as the ninth, so one
    // chain of binds serves either.
    write.bind(1, position++).bind(2, a.name).bind(3, a.description).bind(4, unix_of(a.created));
    write.bind(5, unix_of(a.last_upload)).bind(6, std::int64_t{a.photo_count});
    write.bind(7, std::int64_t{a.privacy}).bind(8, a.cover_url).bind(9, a.id);
    // Only the insert has a tenth parameter. A renamed album therefore keeps the folder it was
    // first given, where its files may already lie.
    if (!known) write.bind(10, free_folder(a.name, used));
    write.run();
  }
  transaction.commit();
}

void store_photo_page(sql::Db& db, const std::string& album_id, long long first_position,
                      const std::vector<AlbumPhoto>& photos, long long next_start, bool whole) {
  // The photos and the album's resume point are committed together, so an interruption cannot
  // leave next_start ahead of the rows it stands for.
  sql::Transaction transaction(db);
  // local_path and failure are left out of the conflict update, so a photo read again keeps its
  // download result.
  sql::Statement write(
      db,
      "INSERT INTO album_photo (album_id, key, position, name, description, uploaded, shot,"
      " width, height, url, origin_url, raw_url, is_video, video_url)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " ON CONFLICT (album_id, key) DO UPDATE SET position = excluded.position,"
      " name = excluded.name, description = excluded.description, uploaded = excluded.uploaded,"
      " shot = excluded.shot, width = excluded.width, height = excluded.height,"
      " url = excluded.url, is_video = excluded.is_video,"
      // A page read again without its originals keeps the ones known.
      " origin_url = iif(excluded.origin_url = '', origin_url, excluded.origin_url),"
      " raw_url = iif(excluded.raw_url = '', raw_url, excluded.raw_url),"
      " video_url = iif(excluded.video_url = '', video_url, excluded.video_url)");
  // Positions count on across pages: with first_position 100, the third photo of this page gets
  // 102.
  std::int64_t position = first_position;
  for (const AlbumPhoto& p : photos) {
    write.bind(1, album_id).bind(2, p.key).bind(3, position++).bind(4, p.name).bind(5, p.description);
    write.bind(6, unix_of(p.uploaded)).bind(7, unix_of(p.shot)).bind(8, std::int64_t{p.width});
    write.bind(9, std::int64_t{p.height}).bind(10, p.url).bind(11, p.origin_url).bind(12, p.raw_url);
    write.bind(13, std::int64_t{p.is_video ? 1 : 0}).bind(14, p.video_url);
    write.run();
  }
  // When the album is whole, the next_start argument is ignored and 0 is stored. The mark comes
  // from the album's row, not from the photos passed in: a photo_count of 120 is copied to
  // read_count, and a later list that says 121 makes the album unread again.
  sql::Statement progress(db, whole
                                  ? "UPDATE album SET readable = 1, next_start = 0, read_count = photo_count,"
                                    " read_last_upload = last_upload WHERE id = ?"
                                  : "UPDATE album SET readable = 1, next_start = ? WHERE id = ?");
  if (whole)
    progress.bind(1, album_id);
  else
    progress.bind(1, std::int64_t{next_start}).bind(2, album_id);
  progress.run();
  transaction.commit();
}

std::vector<std::string> stored_photo_keys(sql::Db& db, const std::string& album_id) {
  std::vector<std::string> keys;
  sql::Statement rows(db, "SELECT key FROM album_photo WHERE album_id = ?");
  rows.bind(1, album_id);
  while (rows.step()) keys.push_back(rows.text(0));
  return keys;
}

// Copying the mark makes the album count as read whole although no photo was read, until the list
// brings another count or upload time. Photos already stored stay, and the next stored page sets
// readable again.
void mark_album_not_readable(sql::Db& db, const std::string& album_id) {
  sql::Statement mark(db,
                      "UPDATE album SET readable = 0, next_start = 0, read_count = photo_count,"
                      " read_last_upload = last_upload WHERE id = ?");
  mark.bind(1, album_id);
  mark.run();
}

void restart_all_albums(sql::Db& db) {
  // A NULL read_count cannot match photo_count, so no album counts as read whole afterwards. The
  // photo rows, with their saved paths, are not touched.
  db.exec("UPDATE album SET next_start = 0, read_count = NULL, read_last_upload = NULL");
}

std::vector<PendingMedia> pending_media(sql::Db& db) {
  std::vector<PendingMedia> pending;
  // The filter looks at local_path alone, so an item whose download failed is offered again.
  sql::Statement rows(db,
                      "SELECT p.album_id, p.key, a.folder, p.raw_url, p.origin_url, p.url, p.is_video,"
                      " p.video_url, coalesce(p.shot, p.uploaded, 0) FROM album_photo p"
                      " JOIN album a ON a.id = p.album_id WHERE p.local_path IS NULL"
                      " ORDER BY a.position, p.position");
  while (rows.step()) {
    PendingMedia m;
    m.album_id = rows.text(0);
    m.key = rows.text(1);
    m.folder = rows.text(2);
    m.video = rows.integer(6) != 0;
    // The columns are tried in the order raw_url, origin_url, url, and the first that is not empty
    // is kept.
    for (const int column : {3, 4, 5})
      if (m.address.empty()) m.address = rows.text(column);
    // A video uses its video_url alone, even when that is empty; it is then left out of the result
    // below, but its row stays and a later page can fill the address in.
    if (m.video) m.address = rows.text(7);
    // The shot time is preferred, then the upload time; with neither, the date comes from Unix
    // second 0.
    m.date = local_from_unix(rows.integer(8));
    if (!m.address.empty()) pending.push_back(std::move(m));
  }
  return pending;
}

void record_media_saved(sql::Db& db, const std::string& album_id, const std::string& key,
                        const std::string& local_path) {
  // Setting the path takes the photo out of pending_media(), and an earlier failure is cleared
  // with it. A key that is not stored changes no row.
  sql::Statement write(
      db, "UPDATE album_photo SET local_path = ?, failure = NULL WHERE album_id = ? AND key = ?");
  write.bind(1, local_path).bind(2, album_id).bind(3, key);
  write.run();
}

void record_media_failed(sql::Db& db, const std::string& album_id, const std::string& key,
                         const std::string& reason) {
  // local_path is not changed, so an item not saved yet stays pending with its reason recorded.
  sql::Statement write(db, "UPDATE album_photo SET failure = ? WHERE album_id = ? AND key = ?");
  write.bind(1, reason).bind(2, album_id).bind(3, key);
  write.run();
}

std::vector<AlbumWithPhotos> album_contents(sql::Db& db) {
  std::vector<AlbumWithPhotos> contents;
  // The loop keeps the returned list alive until it ends, so its albums can be moved out rather
  // than copied.
  for (StoredAlbum& album : stored_albums(db)) contents.push_back({std::move(album), {}});
  sql::Statement rows(db, std::string("SELECT ") + kPhotoColumns +
                              " FROM album_photo WHERE album_id = ? ORDER BY position, key");
  for (AlbumWithPhotos& entry : contents) {
    rows.bind(1, entry.album.album.id);
    while (rows.step()) entry.photos.push_back(photo_of(rows));
    // One prepared statement serves all the albums; SQLite refuses new bindings on a statement
    // that was stepped and not reset.
    rows.reset();
  }
  return contents;
}

}  // namespace tessaly
