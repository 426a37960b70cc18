// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/avatar_state.hpp"

#include <algorithm>
#include <optional>

#include "model/records.hpp"
#include "service/picture_files.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly {

namespace {

// The saved file of a recorded path, when it is there.
std::optional<std::filesystem::path> existing_file(const std::filesystem::path& account_dir,
                                                   const std::optional<std::string>& path) {
  // A missing path (not saved yet, or cleared) and an empty one (never to be tried) both count as
  // having no file.
  if (!path || path->empty()) return std::nullopt;
  const std::filesystem::path file = account_dir / std::filesystem::path(*path);
  std::error_code ec;
  // The error_code overload makes a failed lookup return false, so a path that cannot be examined
  // counts as a vanished file instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

}  // namespace

std::vector<AvatarJob> avatars_to_fetch(Archive& archive) {
  const std::filesystem::path account_dir = archive.file().parent_path();
  // IS NOT '' lets a NULL path through, where <> '' would drop it: NULL is still to be fetched, ''
  // is not. Rows with a path come too, since their file may have gone.
  sql::Statement query(
      archive.database(),
      "SELECT uin, avatar_url, avatar_path FROM person WHERE avatar_url <> '' AND avatar_path IS NOT '' "
      "ORDER BY rowid");
  std::vector<AvatarJob> jobs;
  while (query.step())
    if (!existing_file(account_dir, query.optional_text(2))) jobs.push_back({query.text(0), query.text(1)});
  return jobs;
}

void record_avatar_results(Archive& archive, const std::vector<AvatarJob>& jobs,
                           const std::vector<AvatarResult>& results) {
  sql::Db& db = archive.database();
  // Matching the address as well means a result for an address that has since changed updates no
  // row, and the new address stays to be fetched.
  sql::Statement saved(db, "UPDATE person SET avatar_path = ?1 WHERE uin = ?2 AND avatar_url = ?3");
  sql::Transaction transaction(db);
  // Jobs and results pair up by index; a surplus on either side is ignored.
  for (std::size_t i = 0; i < std::min(jobs.size(), results.size()); ++i) {
    // An empty path: the avatar can never be saved under this person's
    // number; it is not tried (nor reported) again until its address changes.
    const bool never =
        results[i].status == PictureStatus::failed && !avatar_relative_path(jobs[i].uin, "png");
    // Any other failure leaves the row untouched, so avatars_to_fetch returns the person again.
    if (results[i].status != PictureStatus::saved && !never) continue;
    saved.bind(1, never ? std::string() : results[i].local_path)
        .bind(2, jobs[i].uin)
        .bind(3, jobs[i].address)
        .run();
  }
  transaction.commit();
}

std::unordered_map<std::string, std::filesystem::path> local_avatars(Archive& archive,
                                                                     const Endpoints& current) {
  const std::filesystem::path account_dir = archive.file().parent_path();
  sql::Statement query(archive.database(),
                       "SELECT avatar_url, avatar_path, uin FROM person WHERE avatar_path IS NOT NULL");
  std::unordered_map<std::string, std::filesystem::path> found;
  while (query.step()) {
    if (auto file = existing_file(account_dir, query.optional_text(1))) {
      // emplace keeps the first entry of a key, so equal addresses add one entry.
      found.emplace(query.text(0), *file);
      found.emplace(avatar_url_for(current, query.text(2)), *file);
    }
  }
  return found;
}

}  // namespace tessaly
