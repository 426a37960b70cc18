// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Archive's private state, shared by the files that implement it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/archive.hpp"
#include "store/file_lock.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly {

struct Archive::Impl {
  std::filesystem::path file;
  Clock clock;
  std::unique_ptr<FileLock> lock;  // writers only
  std::unique_ptr<sql::Db> db;
  // Prepared once per connection, by the address of their SQL text.
  std::unordered_map<const char*, std::unique_ptr<sql::Statement>> statements;
  // uin -> name of the people harvest `people_harvest` has written, so that
  // each is written once per harvest unless the name changes.
  std::unordered_map<std::string, std::string> people_written;
  std::int64_t people_harvest = 0;
  // Whether any item has no post time; unknown until the first look-up.
  // A rolled-back page may leave it true, which costs a look-up, not a match.
  std::optional<bool> has_untimed_items;

  // The cached statement for `sql_text` (a literal: it must outlive the
  // Archive, and its address is the key), reset and ready for binding.
  sql::Statement& statement(const char* sql_text);

  std::int64_t now_micros() const;
  std::optional<std::int64_t> cycle_of(std::int64_t harvest);
  void record_segment(std::int64_t harvest, std::int64_t cycle, const StoredPage& page,
                      const std::vector<std::int64_t>& ids);
};

HarvestRun read_harvest_row(const sql::Statement& row);
// The columns read_harvest_row expects, in its order.
inline constexpr const char* harvest_columns =
    "id, mode, cycle, completes_cycle, started_at, ended_at, outcome, feed_count, pages_read, pages_lost, "
    "new_items";

}  // namespace tessaly
