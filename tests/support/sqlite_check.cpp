// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/sqlite_check.hpp"

#include <sqlite3.h>

namespace tessaly::test {

// Runs SQLite's integrity check on a file and joins the result rows without a separator, so
// several reported problems run together in one string.
std::string integrity_of(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
      result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
  }
  // A failed open can still leave a handle to release; closing null does nothing.
  sqlite3_close(db);
  return result;
}

}  // namespace tessaly::test
