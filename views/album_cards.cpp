// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/album_cards.hpp"

#include <QUrl>
#include <QStringList>

#include "core/datetime.hpp"
#include "store/album_state.hpp"
#include "store/archive.hpp"
#include "views/local_pictures.hpp"
#include "views/qt_text.hpp"

namespace tessaly {

namespace {

// Turns the album records of an archive into cards a view can show without touching the disk or
// the database again. read_album_cards opens the archive and passes each album to album_card,
// which fills the texts, has photo_card make one tile per stored photo, and then picks a cover
// from the finished tiles. Whether a picture or video is on disk is settled in saved_file: its
// empty path makes a picture a placeholder and sends a video on to its web addresses.
QString minute_of(const std::optional<DateTime>& time) {
  return time ? qs(format_datetime(*time)).left(16) : QString();
}

// "2024-05-01 12:30" is cut to "2024-05-01"; an unset time stays "".
QString day_of(const std::optional<DateTime>& time) {
  return minute_of(time).left(10);
}

QString dates_of(const Album& album) {
  QStringList parts;
  if (album.created) parts << QStringLiteral("创建于 ") + day_of(album.created);
  if (album.last_upload) parts << QStringLiteral("更新于 ") + day_of(album.last_upload);
  return parts.join(QLatin1Char('\n'));
}

bool is_web_address(const std::string& address) {
  const QUrl url(qs(address));
  return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
         !url.host().isEmpty();
}

// The saved file of a photo, when it is on disk.
std::filesystem::path saved_file(const std::filesystem::path& account_dir, const std::string& local_path) {
  if (local_path.empty()) return {};
  // Marks the stored bytes as UTF-8. A plain char string would be read in the system code page on
  // Windows and miss files with non-ASCII names.
  const std::u8string relative(reinterpret_cast<const char8_t*>(local_path.data()), local_path.size());
  std::filesystem::path file = account_dir / std::filesystem::path(relative);
  // With an error code, a file that cannot be examined counts as not saved instead of throwing and
  // ending the read of every album.
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec) ? file : std::filesystem::path();
}

PhotoCard photo_card(const StoredPhoto& stored, const std::filesystem::path& account_dir) {
  const AlbumPhoto& photo = stored.photo;
  PhotoCard card;
  card.video = photo.is_video;
  card.date = minute_of(photo_date(photo));
  card.description = qs(photo.description).trimmed();
  card.name = qs(photo.name).trimmed();
  const std::filesystem::path file = saved_file(account_dir, stored.local_path);
  // A video leaves source empty even when its file is saved, so it can never become the cover.
  if (photo.is_video)
    card.open_url = video_open_url(file, photo.video_url, best_address(photo));
  else if (!file.empty())
    card.source = local_file_url(file);
  return card;
}

AlbumCard album_card(const AlbumWithPhotos& entry, const std::filesystem::path& account_dir) {
  const Album& album = entry.album.album;
  AlbumCard card;
  card.name = qs(album.name).trimmed();
  if (card.name.isEmpty()) card.name = QStringLiteral("未命名相册");
  card.description = qs(album.description).trimmed();
  // Takes the larger number: 120 listed with 80 stored shows 120, 0 listed with 80 stored shows
  // 80.
  card.photo_count = std::max<long long>(album.photo_count, static_cast<long long>(entry.photos.size()));
  card.dates = dates_of(album);
  card.readable = entry.album.readable;
  card.photos.reserve(entry.photos.size());
  for (const StoredPhoto& photo : entry.photos) card.photos.push_back(photo_card(photo, account_dir));
  // The cover: the saved photo the list names as cover, else the first saved one.
  for (std::size_t i = 0; i < entry.photos.size(); ++i) {
    const AlbumPhoto& photo = entry.photos[i].photo;
    const QString& source = card.photos[i].source;
    if (source.isEmpty()) continue;
    // The first saved picture is only provisional; the search goes on until a match for the listed
    // cover replaces it.
    if (card.cover.isEmpty()) card.cover = source;
    // Without the empty test, an album with no cover address would match the first saved photo
    // that lacks an address.
    if (!album.cover_url.empty() && (photo.url == album.cover_url || photo.origin_url == album.cover_url)) {
      card.cover = source;
      break;
    }
  }
  return card;
}

}  // namespace

QString video_open_url(const std::filesystem::path& local_file, const std::string& video_url,
                       const std::string& best_url) {
  if (!local_file.empty()) return local_file_url(local_file);
  // An unusable video_url falls through to best_url rather than ending the search.
  if (is_web_address(video_url)) return qs(video_url);
  if (is_web_address(best_url)) return qs(best_url);
  return {};
}

std::vector<AlbumCard> read_album_cards(const std::filesystem::path& archive_file) {
  std::vector<AlbumCard> cards;
  Archive archive(archive_file, ArchiveAccess::read);
  sql::Db& db = archive.database();
  if (!has_album_tables(db)) return cards;
  // Stored photo paths are relative to the folder that holds the archive.
  const std::filesystem::path account_dir = archive_file.parent_path();
  for (const AlbumWithPhotos& entry : album_contents(db)) cards.push_back(album_card(entry, account_dir));
  return cards;
}

}  // namespace tessaly
