// SPDX-License-Identifier: GPL-3.0-or-later
// Files at the archive's place that are not Tessaly's (another program's
// database, clashing tables, an unknown or future version, a symbolic link)
// are refused in a short message and never changed; an archive found
// damaged midway is written no more, and its message says no more than is
// true.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

#include "store/sqlite_db.hpp"
#include "store_fixtures.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// A database made by SQLite alone, as another program would.
void make_database(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

void make_archive(const fs::path& file) {
  Archive archive(file, ArchiveAccess::write);
  const auto h = archive.begin_harvest(HarvestMode::first);
  archive.store_page(h, test::numbered_page(0, 100));
  archive.end_harvest(h, RunOutcome::complete, 0);
}

std::size_t lines_in(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

struct Foreign {
  const char* what;
  std::function<void(const fs::path&)> make;
  ArchiveErrorKind kind;
};

std::vector<Foreign> foreign_files() {
  // A long schema: a message must never carry it.
  std::string wide = "CREATE TABLE notes(id INTEGER PRIMARY KEY";
  for (int i = 0; i < 90; ++i) wide += ",\n  column_" + std::to_string(i) + " TEXT";
  wide += ");";
  return {
      {"another program's database",
       [](const fs::path& f) {
         make_database(f,
                       "CREATE TABLE notes(body TEXT);"
                       "INSERT INTO notes VALUES('x');");
       },
       ArchiveErrorKind::not_archive},
      {"tables that clash with the archive's",
       [](const fs::path& f) {
         make_database(f, "CREATE TABLE item(x);CREATE TABLE meta(key, value);INSERT INTO item VALUES(1);");
       },
       ArchiveErrorKind::not_archive},
      {"a wide schema of its own", [wide](const fs::path& f) { make_database(f, wide); },
       ArchiveErrorKind::not_archive},
      {"a known version without the archive's tables",
       [](const fs::path& f) { make_database(f, "CREATE TABLE other(x);PRAGMA user_version = 2;"); },
       ArchiveErrorKind::not_archive},
      {"a future version",
       [](const fs::path& f) { make_database(f, "CREATE TABLE t(x);PRAGMA user_version = 77;"); },
       ArchiveErrorKind::newer_version},
      {"another program's database in WAL mode",
       [](const fs::path& f) {
         make_database(f, "PRAGMA journal_mode = WAL;CREATE TABLE notes(body TEXT);");
       },
       ArchiveErrorKind::not_archive},
  };
}

TEST(ForeignFile, IsRefusedBrieflyAndNeverChanged) {
  for (const Foreign& foreign : foreign_files()) {
    for (const ArchiveAccess access : {ArchiveAccess::write, ArchiveAccess::read}) {
      SCOPED_TRACE(std::string(foreign.what) + (access == ArchiveAccess::write ? " (write)" : " (read)"));
      ScratchDir dir;
      foreign.make(dir.archive());
      const std::string before = test::read_file(dir.archive());
      ASSERT_FALSE(before.empty());
      try {
        Archive archive(dir.archive(), access);
        ADD_FAILURE() << "opened as an archive";
      } catch (const ArchiveError& e) {
        EXPECT_EQ(e.kind(), foreign.kind) << e.what();
        EXPECT_LE(lines_in(e.what()), 3u) << e.what();
        EXPECT_LT(std::string(e.what()).size(), 400u) << e.what();
      }
      EXPECT_EQ(test::read_file(dir.archive()), before);
      EXPECT_FALSE(fs::exists(dir.archive().string() + "-journal"));
    }
  }
}

// A symbolic link at the archive's place, dangling or not, is refused and
// neither it nor what it points at is touched.
TEST(ForeignFile, SymbolicLinkIsRefusedAndLeftAlone) {
  ScratchDir dir;
  ScratchDir elsewhere;
  make_archive(elsewhere.archive());
  const std::string target_before = test::read_file(elsewhere.archive());
  const fs::path dangling_target = elsewhere.path() / "nothing-here.sqlite";
  for (const fs::path& target : {elsewhere.archive(), dangling_target}) {
    SCOPED_TRACE(target.string());
    fs::remove(dir.archive());
    fs::create_symlink(target, dir.archive());
    for (const ArchiveAccess access : {ArchiveAccess::write, ArchiveAccess::read}) {
      try {
        Archive archive(dir.archive(), access);
        ADD_FAILURE() << "the link was followed";
      } catch (const ArchiveError& e) {
        EXPECT_NE(std::string(e.what()).find("符号链接"), std::string::npos) << e.what();
      }
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.archive())));
    EXPECT_EQ(fs::read_symlink(dir.archive()), target);
  }
  EXPECT_FALSE(fs::exists(dangling_target));
  EXPECT_EQ(test::read_file(elsewhere.archive()), target_before);
}

// The root page of `table` overwritten: the damage shows only when that
// table is written.
void damage_table(const fs::path& file, const char* table) {
  std::int64_t root = 0;
  std::int64_t page_size = 0;
  {
    sql::Db db(file, false, true);
    sql::Statement query(db, "SELECT rootpage FROM sqlite_master WHERE name = ?");
    query.bind(1, std::string(table));
    ASSERT_TRUE(query.step());
    root = query.integer(0);
    page_size = db.scalar("PRAGMA page_size");
  }
  std::string bytes = test::read_file(file);
  const auto at = static_cast<std::size_t>((root - 1) * page_size);
  ASSERT_LT(at + 8, bytes.size());
  for (std::size_t i = at; i < at + 8; ++i) bytes[i] = '\xFF';
  test::write_bytes(file, bytes);
}

TEST(DamagedMidway, StopsWritingAtOnceAndSaysNothingUntrue) {
  ScratchDir dir;
  make_archive(dir.archive());
  damage_table(dir.archive(), "harvest");
  Archive archive(dir.archive(), ArchiveAccess::write);
  archive.set_owner("123", "某人");  // a write the damage does not reach
  try {
    archive.begin_harvest(HarvestMode::update);
    FAIL() << "the damaged table was written";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.kind(), ArchiveErrorKind::damaged);
    EXPECT_EQ(std::string(e.what()).find("未作修改"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("已损坏"), std::string::npos) << e.what();
  }
  const std::string file_before = test::read_file(dir.archive());
  const std::string log_before = test::read_file(dir.archive().string() + "-wal");
  // Not even a write that would succeed goes through now.
  EXPECT_THROW(archive.set_owner("123", "另一个名字"), ArchiveError);
  EXPECT_THROW(archive.store_page(1, test::numbered_page(0, 100, "新")), ArchiveError);
  EXPECT_EQ(test::read_file(dir.archive()), file_before);
  EXPECT_EQ(test::read_file(dir.archive().string() + "-wal"), log_before);
}

}  // namespace
}  // namespace tessaly
