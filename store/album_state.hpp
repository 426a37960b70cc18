// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The albums module's tables (module "albums", module_schema.hpp): every
// album as the list last gave it with where its photo list stands, and
// every photo with its addresses and, once downloaded, its file.
//
// An album is read whole when its photo count and last-upload time are
// those its photos were last read at; until then `next_start` says where
// its photo list goes on (after a kill, the next run resumes there). Each
// page of photos is one transaction.
#include <optional>
#include <string>
#include <vector>

#include "model/album.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly {

// Makes the tables or brings them up to date.
void prepare_album_tables(sql::Db& db);

// Whether the archive holds the tables (a read-only look).
bool has_album_tables(sql::Db& db);

struct StoredAlbum {
  Album album;
  std::string folder;  // under albums/, unique in the archive
  bool readable = true;
  long long next_start = 0;
  bool read_whole = false;  // its photos were read at its present count and time
};

std::vector<StoredAlbum> stored_albums(sql::Db& db);

// Records the list as the service gave it (one transaction): new albums get
// a folder of their own, known ones their new fields.
void store_album_list(sql::Db& db, const std::vector<Album>& albums);

// One page of an album's photos, in one transaction: new photos are added,
// known ones get their fields (their file stays); the album's photo list
// goes on at `next_start`, and is read whole when `whole` is set.
void store_photo_page(sql::Db& db, const std::string& album_id, long long first_position,
                      const std::vector<AlbumPhoto>& photos, long long next_start, bool whole);

// The keys of an album's photos already stored.
std::vector<std::string> stored_photo_keys(sql::Db& db, const std::string& album_id);

// The album answered that it may not be read (a private album): recorded,
// and read whole at its present count (it is asked again once that changes).
void mark_album_not_readable(sql::Db& db, const std::string& album_id);

// Every album is read again from its start (a full read); files stay.
void restart_all_albums(sql::Db& db);

// A photo or video whose file is not on disk yet.
struct PendingMedia {
  std::string album_id;
  std::string key;
  std::string folder;
  std::string address;  // the best address
  DateTime date{};
  bool video = false;
};

std::vector<PendingMedia> pending_media(sql::Db& db);

// The file a photo was saved to ('/'-separated, from the account's
// directory), or why it failed.
void record_media_saved(sql::Db& db, const std::string& album_id, const std::string& key,
                        const std::string& local_path);
void record_media_failed(sql::Db& db, const std::string& album_id, const std::string& key,
                         const std::string& reason);

// Everything, for the export, the site and the window.
struct StoredPhoto {
  AlbumPhoto photo;
  std::string local_path;  // "" until saved
};
struct AlbumWithPhotos {
  StoredAlbum album;
  std::vector<StoredPhoto> photos;  // in the album's order
};
std::vector<AlbumWithPhotos> album_contents(sql::Db& db);

}  // namespace tessaly
