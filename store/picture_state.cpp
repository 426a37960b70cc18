// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/picture_state.hpp"

#include <algorithm>
#include <filesystem>

#include "store/avatar_state.hpp"
#include "store/identity.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly {

namespace {

// Keeps the picture table in step with downloads and with the files on disk. pictures_to_fetch()
// gives the jobs, record_picture_results() writes their outcome back, and the remaining two
// functions look up saved copies. Stored paths are relative to the archive file's directory;
// saved_picture_paths() returns them as recorded, while the others join them to that directory and
// check the disk.
bool is_recorded(PictureStatus status) {
  return status != PictureStatus::not_attempted;
}

// Any status but failed is written as saved, so the caller must filter out not_attempted first.
// The address is ?4 in one statement and ?3 in the other.
void record_one(sql::Statement& saved, sql::Statement& failed, const std::string& address,
                const PictureResult& result, std::int64_t now) {
  if (result.status == PictureStatus::failed) {
    failed.bind(1, result.reason).bind(2, now).bind(3, address).run();
    return;
  }
  saved.bind(1, result.size).bind(2, result.local_path).bind(3, now).bind(4, address).run();
}

}  // namespace

std::vector<PictureJob> pictures_to_fetch(Archive& archive) {
  sql::Db& db = archive.database();
  const std::filesystem::path account_dir = archive.file().parent_path();
  // Grouping gives one row per address however many items show it. The LEFT JOIN keeps addresses
  // that have no picture row yet; their status is NULL, so they are fetched.
  sql::Statement query(
      db,
      "SELECT ip.url, p.status, p.local_path, MIN(COALESCE(i.post_time, i.sort_time)) AS t, "
      "MIN(ip.item_id) AS first_item, MIN(ip.position) AS first_position "
      "FROM item_picture ip JOIN item i ON i.id = ip.item_id LEFT JOIN picture p ON p.url = ip.url "
      "GROUP BY ip.url ORDER BY t, first_item, first_position");
  std::vector<PictureJob> jobs;
  while (query.step()) {
    if (!query.is_null(1) && query.text_view(1) == "saved") {
      const std::optional<std::string> path = query.optional_text(2);
      std::error_code ec;
      // With the error_code overload a path that cannot be examined counts as missing and is
      // fetched again, instead of ending the whole listing with an exception.
      if (path && std::filesystem::is_regular_file(account_dir / std::filesystem::path(*path), ec)) continue;
    }
    jobs.push_back({query.text(0), from_micros(query.integer(3))});
  }
  return jobs;
}

void record_picture_results(Archive& archive, const std::vector<PictureJob>& jobs,
                            const std::vector<PictureResult>& results, std::size_t batch) {
  sql::Db& db = archive.database();
  // An address gets its row with its first recorded download.
  sql::Statement saved(
      db,
      "INSERT INTO picture(url, status, size_kept, local_path, attempts, updated_at) "
      "VALUES (?4, 'saved', ?1, ?2, 1, ?3) ON CONFLICT(url) DO UPDATE SET status = 'saved', "
      "size_kept = ?1, local_path = ?2, reason = NULL, attempts = attempts + 1, updated_at = ?3");
  // On conflict size_kept and local_path are left as they were, so a failed row may still carry an
  // old path; readers must check the status as well.
  sql::Statement failed(db,
                        "INSERT INTO picture(url, status, reason, attempts, updated_at) "
                        "VALUES (?3, 'failed', ?1, 1, ?2) ON CONFLICT(url) DO UPDATE SET status = 'failed', "
                        "reason = ?1, attempts = attempts + 1, updated_at = ?2");
  const std::int64_t now = to_micros(local_now());
  const std::size_t count = std::min(jobs.size(), results.size());
  // With a batch of 0 the loop below would not advance.
  batch = std::max<std::size_t>(batch, 1);
  // 1200 results in batches of 500 make transactions of 500, 500 and 200; an error in the third
  // leaves the first two committed.
  for (std::size_t start = 0; start < count; start += batch) {
    sql::Transaction transaction(db);
    for (std::size_t i = start; i < std::min(count, start + batch); ++i)
      if (is_recorded(results[i].status)) record_one(saved, failed, jobs[i].address, results[i], now);
    transaction.commit();
  }
}

std::unordered_map<std::string, std::string> saved_picture_paths(Archive& archive) {
  sql::Statement query(
      archive.database(),
      "SELECT url, local_path FROM picture WHERE status = 'saved' AND local_path IS NOT NULL");
  std::unordered_map<std::string, std::string> paths;
  while (query.step()) paths.emplace(query.text(0), query.text(1));
  return paths;
}

std::unordered_map<std::string, std::filesystem::path> local_list_pictures(Archive& archive,
                                                                           const Endpoints& current) {
  const std::filesystem::path account_dir = archive.file().parent_path();
  sql::Statement query(archive.database(),
                       "SELECT i.image, p.local_path FROM item i "
                       "JOIN item_picture ip ON ip.item_id = i.id AND ip.position = 0 "
                       "JOIN picture p ON p.url = ip.url "
                       "WHERE i.image IS NOT NULL AND p.status = 'saved' AND p.local_path IS NOT NULL");
  std::unordered_map<std::string, std::filesystem::path> found;
  while (query.step()) {
    const std::filesystem::path file = account_dir / std::filesystem::path(query.text(1));
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) found.emplace(query.text(0), file);
  }
  // merge() keeps entries already present, so for an address in both maps the list picture wins
  // over the avatar.
  found.merge(local_avatars(archive, current));
  return found;
}

}  // namespace tessaly
