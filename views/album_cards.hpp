// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the 相册 view shows, read from the account's archive off the GUI
// thread: every album as a card (cover, name, count, dates) and its photos
// as tiles, each drawn from its file on disk (a file: URL) or, when the
// file is not there, left empty for a grey placeholder. Nothing here is
// fetched: a video that is not on disk keeps only the address to hand to
// the system player.
#include <QString>
#include <filesystem>
#include <vector>

namespace tessaly {

struct PhotoCard {
  QString source;  // file: URL of the saved picture; "" (a video, or not saved)
  bool video = false;
  QString date;         // "2024-05-01 12:30", shooting time else upload time
  QString description;  // safe text as stored
  QString name;
  QString open_url;  // a video: its local file, else its http(s) address; "" when neither
};

struct AlbumCard {
  QString name;
  QString description;
  QString cover;  // file: URL of a saved photo of the album; "" for the placeholder
  long long photo_count = 0;
  QString dates;  // "创建于 …\n更新于 …", each where known
  bool readable = true;
  std::vector<PhotoCard> photos;
};

// Reads the albums of the archive in `archive_file` (none when the albums
// module has not run on it); the files are looked up beside it. Throws
// ArchiveError when the archive cannot be read.
std::vector<AlbumCard> read_album_cards(const std::filesystem::path& archive_file);

// Where a video opens: its saved file when that is on disk, else its http(s)
// address (the video's, else the photo's best one), else "".
QString video_open_url(const std::filesystem::path& local_file, const std::string& video_url,
                       const std::string& best_url);

}  // namespace tessaly
