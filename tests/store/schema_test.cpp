// SPDX-License-Identifier: GPL-3.0-or-later
// The schema versions: every earlier version (an empty file is version 0)
// migrates forward to the current one and ends with the same schema as a
// new archive; the data an earlier version held stays.
#include <gtest/gtest.h>

#include "store/schema.hpp"
#include "store/sqlite_db.hpp"
#include "store_fixtures.hpp"

namespace tessaly {
namespace {

using test::ScratchDir;

std::string schema_text(const std::filesystem::path& file) {
  sql::Db db(file, false, true);
  sql::Statement query(db, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
  std::string text;
  while (query.step()) text += query.text(0) + " " + query.text(1) + " " + query.text(2) + "\n";
  return text;
}

// Something a version-n archive can hold, so that a migration that lost data
// would show. Version 0 holds nothing.
void put_data_of_version(sql::Db& db, int version) {
  if (version >= 1) {
    db.exec(
        "INSERT INTO harvest(mode, cycle, started_at) VALUES ('first', 1, 0);"
        "INSERT INTO item(identity_key, has_author, author_uin, author_name, time_text, time_low, time_high, "
        "sort_time, text, has_comment, first_seen, last_seen) VALUES (1, 1, '10001', '小明', '', 0, 0, 0, "
        "'旧的条目', 0, 1, 1);"
        "INSERT INTO picture(url, status) VALUES ('http://a1.qpic.cn/psc?/old/m', 'saved');"
        "INSERT INTO item_picture(item_id, position, picture_id) VALUES (1, 0, 1);");
  }
}

// The saved pictures that still belong to their item.
std::int64_t saved_pictures_of_items(sql::Db& db) {
  return db.scalar(
      "SELECT count(*) FROM item_picture ip JOIN picture p ON p.id = ip.picture_id "
      "JOIN item i ON i.id = ip.item_id WHERE p.status = 'saved'");
}

TEST(Schema, StepsAreNumberedOneByOne) {
  const auto& steps = schema::migrations();
  ASSERT_FALSE(steps.empty());
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].to_version, int(i) + 1);
  EXPECT_EQ(schema::current_version(), steps.back().to_version);
}

TEST(Schema, EveryEarlierVersionMigratesToTheCurrentSchema) {
  ScratchDir fresh_dir;
  { Archive fresh(fresh_dir.archive(), ArchiveAccess::write); }
  const std::string expected = schema_text(fresh_dir.archive());

  for (int version = 0; version < schema::current_version(); ++version) {
    SCOPED_TRACE("from version " + std::to_string(version));
    ScratchDir dir;
    {
      sql::Db db(dir.archive(), true, false);
      schema::migrate(db, version);
      ASSERT_EQ(schema::version_of(db), version);
      put_data_of_version(db, version);
    }
    Archive archive(dir.archive(), ArchiveAccess::write);
    EXPECT_EQ(schema::version_of(archive.database()), schema::current_version());
    EXPECT_EQ(schema_text(dir.archive()), expected);
    EXPECT_EQ(archive.item_count(), version >= 1 ? 1 : 0);
    EXPECT_EQ(saved_pictures_of_items(archive.database()), version >= 1 ? 1 : 0);
    EXPECT_EQ(archive.database().scalar("SELECT count(*) FROM pragma_foreign_key_check"), 0);
  }
}

TEST(Schema, AnEmptyFileOpenedForReadingBecomesAnArchive) {
  ScratchDir dir;
  test::write_bytes(dir.archive(), "");
  Archive archive(dir.archive(), ArchiveAccess::read);
  EXPECT_EQ(archive.item_count(), 0);
  EXPECT_EQ(schema::version_of(archive.database()), schema::current_version());
}

TEST(Schema, SearchIndexFollowsTheItemsThroughItsQueue) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  const auto harvest = archive.begin_harvest(HarvestMode::first);
  test::ItemSpec spec;
  spec.text = "端午节吃粽子\n好开心";
  spec.comment = "Hello World 评论";
  archive.store_page(harvest, StoredPage{0, {test::make_item(spec)}, {}, true});
  const auto hits = [&archive](const std::string& query) {
    sql::Statement q(archive.database(), "SELECT count(*) FROM item_search WHERE item_search MATCH ?");
    q.bind(1, query);
    q.step();
    return q.integer(0);
  };
  EXPECT_EQ(hits("\"吃粽子\""), 0);  // queued, not yet indexed
  EXPECT_EQ(archive.index_for_search(), 0);
  EXPECT_EQ(hits("\"吃粽子\""), 1);
  EXPECT_EQ(hits("\"hello world\""), 1);  // case-insensitive, comment text
  EXPECT_EQ(hits("\"小明\""), 0);         // trigram needs three characters

  // A changed comment leaves the index at once and comes back when indexed.
  spec.comment = "换了一条新的评论";
  archive.store_page(harvest, StoredPage{0, {test::make_item(spec)}, {}, true});
  EXPECT_EQ(hits("\"hello world\""), 0);
  EXPECT_EQ(archive.index_for_search(), 0);
  EXPECT_EQ(hits("\"新的评论\""), 1);
  EXPECT_EQ(hits("\"吃粽子\""), 1);
  EXPECT_EQ(archive.item_count(), 1);
  EXPECT_NO_THROW(archive.database().exec("INSERT INTO item_search(item_search) VALUES ('integrity-check')"));
}

TEST(Schema, SearchIndexingGoesInBatches) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  archive.store_page(archive.begin_harvest(HarvestMode::first), test::numbered_page(0, 250));
  EXPECT_EQ(archive.index_for_search(100), 150);
  EXPECT_EQ(archive.index_for_search(100), 50);
  EXPECT_EQ(archive.index_for_search(100), 0);
  EXPECT_EQ(
      archive.database().scalar("SELECT count(*) FROM item_search WHERE item_search MATCH '\"条目 249\"'"),
      1);
}

}  // namespace
}  // namespace tessaly
