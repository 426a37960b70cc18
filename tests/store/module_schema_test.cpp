// SPDX-License-Identifier: GPL-3.0-or-later
// A module's own tables: its steps run once each, in order, and an archive a
// newer module version wrote is refused untouched.
#include <gtest/gtest.h>

#include "store/archive.hpp"
#include "store/archive_error.hpp"
#include "store/module_schema.hpp"
#include "store_fixtures.hpp"

namespace tessaly {
namespace {

using test::ScratchDir;

// No IF NOT EXISTS here: a second run of this step would throw, so the repeated migrate below
// fails loudly if a finished step is run again.
void make_note(sql::Db& db) {
  db.exec("CREATE TABLE note (id INTEGER PRIMARY KEY, text TEXT)");
}
void add_note_time(sql::Db& db) {
  db.exec("ALTER TABLE note ADD COLUMN time INTEGER");
}
// The first statement succeeds and the second throws, so a step that is not rolled back would
// leave the table "half" behind.
void fail_midway(sql::Db& db) {
  db.exec("CREATE TABLE half (id INTEGER)");
  db.exec("this is not SQL");
}

const std::vector<schema::Migration> kOneStep = {{1, "notes", &make_note}};
// Begins with the same step 1 as kOneStep, so the pair stands for an older and a newer state of
// one module.
const std::vector<schema::Migration> kTwoSteps = {{1, "notes", &make_note},
                                                  {2, "note times", &add_note_time}};

TEST(ModuleSchema, StepsRunOnceEachAndModulesKeepTheirOwnVersion) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  sql::Db& db = archive.database();
  EXPECT_EQ(module_schema::version_of(db, "notes"), 0);

  module_schema::migrate(db, "notes", kOneStep);
  // Written between the two migrations to show that step 2 extends the table and keeps its rows;
  // time is NULL afterwards because the column came later than the row.
  db.exec("INSERT INTO note(text) VALUES ('kept')");
  module_schema::migrate(db, "notes", kOneStep);  // nothing left to do
  EXPECT_EQ(module_schema::version_of(db, "notes"), 1);

  module_schema::migrate(db, "notes", kTwoSteps);
  EXPECT_EQ(module_schema::version_of(db, "notes"), 2);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM note WHERE text = 'kept' AND time IS NULL"), 1);
  // Versions are kept by module name: one that was never migrated still reads 0 while "notes" is
  // at 2.
  EXPECT_EQ(module_schema::version_of(db, "other"), 0);
}

TEST(ModuleSchema, NewerVersionIsRefusedAndAFailedStepLeavesNothing) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  sql::Db& db = archive.database();
  module_schema::migrate(db, "notes", kTwoSteps);
  try {
    // The archive is at version 2 and this list ends at 1, so migrate must throw and leave the 2
    // in place.
    module_schema::migrate(db, "notes", kOneStep);
    FAIL() << "a newer module version was accepted";
  } catch (const ArchiveError& error) {
    EXPECT_EQ(error.kind(), ArchiveErrorKind::newer_version);
  }
  EXPECT_EQ(module_schema::version_of(db, "notes"), 2);

  const std::vector<schema::Migration> broken = {{1, "half", &fail_midway}};
  EXPECT_ANY_THROW(module_schema::migrate(db, "broken", broken));
  EXPECT_EQ(module_schema::version_of(db, "broken"), 0);
  // The version still being 0 is not enough: the CREATE TABLE that succeeded before the error must
  // be undone too, or a later retry would meet an existing table.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'half'"), 0);
}

}  // namespace
}  // namespace tessaly
