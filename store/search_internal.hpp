// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pieces shared by the search and the timeline queries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/search_types.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly::search_detail {

// The owner's name as set_owner stored it; none when never set.
std::optional<std::string> owner_name(sql::Db& db);
std::optional<std::string> owner_uin(sql::Db& db);

// A read transaction: one snapshot for several queries.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(sql::Db& db);
  ~ReadSnapshot();
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  sql::Db& db_;
};

// The items with these ids as hits (without match ranges), in that order.
std::vector<SearchHit> load_hits(sql::Db& db, const std::vector<std::int64_t>& ids,
                                 const std::optional<std::string>& owner);

// [first, end) of a year, or of a month of it, in archive micros.
std::pair<std::int64_t, std::int64_t> time_span(int year, std::optional<unsigned> month);

}  // namespace tessaly::search_detail
