// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive's schema and its forward migrations. PRAGMA user_version holds
// the version; an empty file is version 0. Each migration is one step from
// version n - 1 to n, applied in its own transaction together with the new
// user_version, so that an interrupted upgrade leaves a consistent earlier
// version behind. A file with a version above the newest known one is never
// touched.
#include <vector>

#include "store/sqlite_db.hpp"

namespace tessaly::schema {

struct Migration {
  int to_version;
  const char* summary;
  void (*apply)(sql::Db& db);
};

// Every step, in order; the last one's to_version is current_version().
const std::vector<Migration>& migrations();
int current_version();

int version_of(sql::Db& db);

// Applies the missing steps up to `target` (tests stop at earlier versions).
// Throws ArchiveError(newer_version) when the file is newer than `target`.
void migrate(sql::Db& db, int target);

}  // namespace tessaly::schema
