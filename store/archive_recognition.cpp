// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/archive_recognition.hpp"

#include <set>
#include <string>

#include "core/path_text.hpp"
#include "store/schema.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly {

namespace {

// The tables every archive version has had from the first one on.
bool has_archive_tables(const std::set<std::string>& tables) {
  for (const char* name : {"meta", "harvest", "item", "person", "picture", "feed_segment"})
    if (tables.count(name) == 0) return false;
  return true;
}

void judge(sql::Db& db, const std::filesystem::path& file) {
  const int version = schema::version_of(db);
  std::set<std::string> tables;
  bool has_entries = false;
  sql::Statement master(db, "SELECT type, name FROM sqlite_master");
  while (master.step()) {
    has_entries = true;
    if (master.text_view(0) == "table") tables.insert(master.text(1));
  }
  if (version == 0 && !has_entries) return;  // an empty database: a new archive
  if (version > schema::current_version()) schema::migrate(db, schema::current_version());  // throws
  if (version == 0 || !has_archive_tables(tables)) {
    throw ArchiveError(
        ArchiveErrorKind::not_archive,
        "这个文件是别的程序的数据库，不是 Tessaly 档案，已原样保留（" + path_to_utf8(file) + "）");
  }
}

}  // namespace

void recognise_archive(const std::filesystem::path& file) {
  try {
    sql::Db db(file, false, true);
    judge(db, file);
  } catch (const ArchiveError& e) {
    if (e.kind() != ArchiveErrorKind::damaged) throw;
    // Only read so far: the file is as it was.
    throw ArchiveError(ArchiveErrorKind::damaged,
                       "档案文件已损坏或不完整，已原样保留，未作修改（" + path_to_utf8(file) + "）");
  }
}

}  // namespace tessaly
