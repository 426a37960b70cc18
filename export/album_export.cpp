// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/album_export.hpp"

#include <nlohmann/json.hpp>

#include "export/atomic_file.hpp"
#include "export/output_dir.hpp"
#include "store/album_state.hpp"
#include "store/archive.hpp"

namespace tessaly {

namespace {

using Json = nlohmann::ordered_json;

// Exports an account's stored albums and their photos as one JSON document. The overload taking a
// directory opens the archive for reading and passes its database to the other, which loads the
// albums and writes them through write_file_atomically. Each album's JSON is built just before it
// is written, so the whole document is never held as one tree. The ordered JSON type keeps keys in
// the order given here.
Json time_json(const std::optional<DateTime>& t) {
  return t ? Json(format_datetime_seconds(*t)) : Json(nullptr);
}

Json photo_json(const StoredPhoto& stored) {
  const AlbumPhoto& p = stored.photo;
  Json photo = {{"key", p.key},
                {"name", p.name},
                {"description", p.description},
                {"uploaded", time_json(p.uploaded)},
                {"shot", time_json(p.shot)},
                {"date", time_json(photo_date(p))},
                {"width", p.width},
                {"height", p.height},
                {"is_video", p.is_video},
                {"local_file", stored.local_path.empty() ? Json(nullptr) : Json(stored.local_path)},
                {"original_url", best_address(p)}};
  // Only videos have this key; for other photos it is absent rather than null.
  if (p.is_video) photo["video_url"] = p.video_url;
  return photo;
}

Json album_json(const AlbumWithPhotos& entry) {
  const Album& a = entry.album.album;
  Json album = {{"id", a.id},
                {"name", a.name},
                {"description", a.description},
                {"created", time_json(a.created)},
                {"last_upload", time_json(a.last_upload)},
                {"photo_count", a.photo_count},
                {"privacy", a.privacy},
                {"readable", entry.album.readable},
                {"folder", std::string("albums/") + entry.album.folder},
                {"photos", Json::array()}};
  for (const StoredPhoto& photo : entry.photos) album["photos"].push_back(photo_json(photo));
  return album;
}

}  // namespace

std::optional<std::filesystem::path> write_album_export(sql::Db& db, const std::string& save_path,
                                                        const std::string& uin) {
  // Missing tables and an empty album list both end in nullopt before a target is chosen, so no
  // file is written.
  if (!has_album_tables(db)) return std::nullopt;
  const std::vector<AlbumWithPhotos> albums = album_contents(db);
  if (albums.empty()) return std::nullopt;
  const std::filesystem::path target = path_from_utf8(export_file_name(save_path, uin, "相册", "json"));
  write_file_atomically(target, [&](const ByteSink& put) {
    put("{\"albums\": [\n");
    for (std::size_t i = 0; i < albums.size(); ++i) {
      // Malformed UTF-8 in stored text becomes U+FFFD; the default handler would throw and end the
      // export.
      put(album_json(albums[i]).dump(2, ' ', false, Json::error_handler_t::replace));
      // JSON allows no comma after the last element: three albums get ",", "," and then only a
      // newline.
      put(i + 1 < albums.size() ? ",\n" : "\n");
    }
    put("]}\n");
  });
  return target;
}

std::optional<std::filesystem::path> write_album_export(const std::filesystem::path& account_dir,
                                                        const std::string& uin) {
  const std::filesystem::path file = Archive::file_in(account_dir);
  // An account without an archive file gives the same result as one without albums.
  if (!std::filesystem::exists(file)) return std::nullopt;
  Archive archive(file, ArchiveAccess::read);
  return write_album_export(archive.database(), path_to_utf8(account_dir), uin);
}

}  // namespace tessaly
