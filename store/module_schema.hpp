// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tables of a content module beyond the feed (说说, albums, board,
// blogs) are the module's own: it lists its steps, numbered from 1, and
// prepare() brings them up to date. Each module's version is kept in the
// `module_version` table, so modules add steps without touching the
// archive's own version or each other's.
#include <string_view>
#include <vector>

#include "store/schema.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly::module_schema {

// The module's version in this archive; 0 when it has no tables yet.
int version_of(sql::Db& db, std::string_view module);

// Applies the steps above the module's version, each in its own
// transaction. A version above the last step (a newer Tessaly wrote it)
// throws ArchiveError (newer_version) and changes nothing.
void migrate(sql::Db& db, std::string_view module, const std::vector<schema::Migration>& steps);

}  // namespace tessaly::module_schema
