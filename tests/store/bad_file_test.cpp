// SPDX-License-Identifier: GPL-3.0-or-later
// Files that are not usable archives are refused with a message for the user
// and left byte for byte as they were.
#include <gtest/gtest.h>

#include <functional>

#include "store/sqlite_db.hpp"
#include "store_fixtures.hpp"
#include "support/sqlite_check.hpp"

namespace tessaly {
namespace {

using test::ScratchDir;

void make_archive(const std::filesystem::path& file, int pages) {
  Archive archive(file, ArchiveAccess::write);
  const auto h = archive.begin_harvest(HarvestMode::first);
  for (int p = 0; p < pages; ++p) archive.store_page(h, test::numbered_page(p * 100, 100));
  archive.end_harvest(h, RunOutcome::complete, 0);
}

struct BadFile {
  const char* what;
  std::function<void(const std::filesystem::path&)> make;
  ArchiveErrorKind kind;
  const char* message_part;
};

std::vector<BadFile> bad_files() {
  return {
      {"plain text", [](const auto& f) { test::write_bytes(f, "这不是数据库，只是一段文字。\n"); },
       ArchiveErrorKind::not_archive, "不是 Tessaly 档案"},
      {"a picture",
       [](const auto& f) {
         test::write_bytes(f, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(600, 'x'));
       },
       ArchiveErrorKind::not_archive, "不是 Tessaly 档案"},
      {"only the start of the header",
       [](const auto& f) { test::write_bytes(f, std::string("SQLite format 3\0", 16) + "abc"); },
       ArchiveErrorKind::damaged, "已损坏或不完整"},
      {"truncated in the middle",
       [](const auto& f) {
         make_archive(f, 20);
         const auto bytes = test::read_file(f);
         test::write_bytes(f, bytes.substr(0, bytes.size() / 2));
       },
       ArchiveErrorKind::damaged, "已损坏或不完整"},
      {"truncated off a page boundary",
       [](const auto& f) {
         make_archive(f, 2);
         const auto bytes = test::read_file(f);
         test::write_bytes(f, bytes.substr(0, bytes.size() - 100));
       },
       ArchiveErrorKind::damaged, "已损坏或不完整"},
      {"pages overwritten with noise",
       [](const auto& f) {
         make_archive(f, 20);
         auto bytes = test::read_file(f);
         for (std::size_t i = 4096 * 2; i < bytes.size(); i += 7) bytes[i] = char(i * 31);
         test::write_bytes(f, bytes);
       },
       ArchiveErrorKind::damaged, "已损坏或不完整"},
      {"written by a newer version",
       [](const auto& f) {
         make_archive(f, 1);
         sql::Db db(f, false, false);
         db.exec("PRAGMA user_version = 99");
       },
       ArchiveErrorKind::newer_version, "更新版本"},
      {"marked read-only",
       [](const auto& f) {
         make_archive(f, 1);
         std::filesystem::permissions(
             f, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
       },
       ArchiveErrorKind::read_only, "只读"},
  };
}

TEST(BadFile, IsRefusedWithAClearMessageAndLeftUntouched) {
  for (const BadFile& bad : bad_files()) {
    SCOPED_TRACE(bad.what);
    ScratchDir dir;
    bad.make(dir.archive());
    // No leftovers of the making: only the file itself is judged.
    std::filesystem::remove(dir.archive().string() + "-wal");
    std::filesystem::remove(dir.archive().string() + "-shm");
    const std::string before = test::read_file(dir.archive());
    try {
      Archive archive(dir.archive(), ArchiveAccess::write);
      // Corruption deep inside may only show when the items are read.
      archive.load_feed(test::store_endpoints());
      archive.store_page(archive.begin_harvest(HarvestMode::update), test::numbered_page(0, 100, "新"));
      ADD_FAILURE() << "opened without an error";
    } catch (const ArchiveError& e) {
      EXPECT_EQ(e.kind(), bad.kind) << e.what();
      EXPECT_NE(std::string(e.what()).find(bad.message_part), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::read_file(dir.archive()), before);
  }
}

// A full disk (or a file size limit) that cut a checkpoint short leaves the
// file ending in part of a page, its missing pages in the write-ahead log.
// The next run uses it as it is: SQLite completes it from the log.
TEST(BadFile, ACheckpointCutShortIsCompletedFromTheLog) {
  ScratchDir dir;
  make_archive(dir.archive(), 1);
  ScratchDir copy;
  {
    Archive archive(dir.archive(), ArchiveAccess::write);
    archive.database().exec("PRAGMA wal_autocheckpoint = 0");
    const auto h = archive.begin_harvest(HarvestMode::full);
    for (int p = 1; p < 6; ++p) archive.store_page(h, test::numbered_page(p * 100, 100));
    archive.end_harvest(h, RunOutcome::complete, 0);
    // The files as a run stopped by the full disk leaves them: the log
    // whole, the file with part of the first page the checkpoint wrote.
    const std::string log = test::read_file(dir.archive().string() + "-wal");
    ASSERT_FALSE(log.empty());
    test::write_bytes(copy.archive(), test::read_file(dir.archive()) + std::string(1500, '\0'));
    test::write_bytes(copy.archive().string() + "-wal", log);
  }
  Archive archive(copy.archive(), ArchiveAccess::write);
  EXPECT_EQ(archive.item_count(), 600);
  EXPECT_EQ(archive.database().scalar("SELECT count(*) FROM harvest"), 2);
  EXPECT_EQ(test::integrity_of(copy.archive()), "ok");
}

TEST(BadFile, AReadOnlyArchiveCanStillBeReadOffline) {
  ScratchDir dir;
  make_archive(dir.archive(), 1);
  std::filesystem::permissions(dir.archive(), std::filesystem::perms::owner_read);
  Archive archive(dir.archive(), ArchiveAccess::read);
  EXPECT_EQ(archive.load_feed(test::store_endpoints()).messages.size(), 100u);
}

TEST(BadFile, AMissingArchiveIsNotCreatedByAReader) {
  ScratchDir dir;
  try {
    Archive archive(dir.archive(), ArchiveAccess::read);
    ADD_FAILURE() << "opened";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.kind(), ArchiveErrorKind::cannot_open);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.archive()));
}

TEST(Sharing, ASecondWriterIsRefusedAndAReaderMayWatch) {
  ScratchDir dir;
  Archive writer(dir.archive(), ArchiveAccess::write);
  const auto h = writer.begin_harvest(HarvestMode::first);
  writer.store_page(h, test::numbered_page(0, 100));
  try {
    Archive second(dir.archive(), ArchiveAccess::write);
    ADD_FAILURE() << "a second writer was let in";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.kind(), ArchiveErrorKind::busy);
    EXPECT_NE(std::string(e.what()).find("正在更新这个档案"), std::string::npos);
  }
  Archive reader(dir.archive(), ArchiveAccess::read);
  EXPECT_EQ(reader.item_count(), 100);
  writer.store_page(h, test::numbered_page(100, 100));
  EXPECT_EQ(reader.item_count(), 200);
  EXPECT_THROW(reader.set_owner("1", "x"), ArchiveError);  // a reader never writes
}

TEST(Sharing, TheWriterLockIsFreedWithTheArchive) {
  ScratchDir dir;
  { Archive first(dir.archive(), ArchiveAccess::write); }
  EXPECT_NO_THROW(Archive second(dir.archive(), ArchiveAccess::write));
}

}  // namespace
}  // namespace tessaly
