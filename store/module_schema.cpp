// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/module_schema.hpp"

#include <string>

#include "store/archive_error.hpp"

namespace tessaly::module_schema {

namespace {

// Keeps one version number per module in a shared table and brings a module up to its last step.
// migrate() creates the table, reads the stored version, refuses one above the last step and then
// runs the later steps in turn. Steps must be listed by ascending to_version, since the last is
// taken as the newest.
void ensure_table(sql::Db& db) {
  db.exec("CREATE TABLE IF NOT EXISTS module_version (module TEXT PRIMARY KEY, version INTEGER NOT NULL)");
}

}  // namespace

int version_of(sql::Db& db, std::string_view module) {
  // A reader may look before any module wrote: no table is version 0.
  if (db.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'module_version'") == 0)
    return 0;
  sql::Statement query(db, "SELECT version FROM module_version WHERE module = ?");
  query.bind(1, std::string(module));
  return query.step() ? static_cast<int>(query.integer(0)) : 0;
}

void migrate(sql::Db& db, std::string_view module, const std::vector<schema::Migration>& steps) {
  ensure_table(db);
  const int found = version_of(db, module);
  const int newest = steps.empty() ? 0 : steps.back().to_version;
  if (found > newest) {
    throw ArchiveError(ArchiveErrorKind::newer_version,
                       "档案由更新版本的 Tessaly 写入（" + std::string(module) + " 版本 " +
                           std::to_string(found) + "，本程序支持到 " + std::to_string(newest) +
                           "），请升级 Tessaly；档案未作修改");
  }
  for (const schema::Migration& step : steps) {
    // With version 2 stored and steps 1, 2 and 3, only step 3 runs.
    if (step.to_version <= found) continue;
    sql::Transaction transaction(db);
    step.apply(db);
    // Recorded in the step's own transaction, so the version and the step's changes are committed
    // together.
    sql::Statement record(db, "INSERT OR REPLACE INTO module_version(module, version) VALUES (?, ?)");
    record.bind(1, std::string(module)).bind(2, std::int64_t{step.to_version});
    record.run();
    transaction.commit();
  }
}

}  // namespace tessaly::module_schema
