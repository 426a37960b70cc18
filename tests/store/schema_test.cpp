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
        "INSERT INTO picture(url, status) VALUES ('http://a1.qpic.cn/psc?/old/m', 'saved');");
    // From version 4 on an item's pictures are listed by address.
    db.exec(version >= 4 ? "INSERT INTO item_picture(item_id, position, url) VALUES (1, 0, "
                           "'http://a1.qpic.cn/psc?/old/m');"
                         : "INSERT INTO item_picture(item_id, position, picture_id) VALUES (1, 0, 1);");
  }
}

// The saved pictures that still belong to their item.
std::int64_t saved_pictures_of_items(sql::Db& db) {
  return db.scalar(
      "SELECT count(*) FROM item_picture ip JOIN picture p ON p.url = ip.url "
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

// Version 5 keeps what the service says exactly; an item stored before it
// has none of it, is read as before and meets its next reading by the
// window rule, which then adds the id and the exact time to it.
TEST(Schema, Version4ItemsGainTheirExactDataWhenReadAgain) {
  ScratchDir dir;
  {
    sql::Db db(dir.archive(), true, false);
    schema::migrate(db, 4);
  }
  test::ItemSpec spec;
  {
    Archive archive(dir.archive(), ArchiveAccess::write);  // stores as version 5 from here on
    archive.store_page(archive.begin_harvest(HarvestMode::first),
                       StoredPage{0, {test::make_item(spec)}, {}, true});
  }
  {
    sql::Db db(dir.archive(), true, false);  // as a version-4 archive holds it
    db.exec("UPDATE item SET abstime = NULL, exact_time = NULL, service_id = NULL");
  }
  Archive archive(dir.archive(), ArchiveAccess::write);
  EXPECT_EQ(schema::version_of(archive.database()), 5);
  FeedItem again = test::make_item(spec);
  again.id = "t42";
  again.abstime = 1714566600;
  again.comment_count = 3;
  const auto result =
      archive.store_page(archive.begin_harvest(HarvestMode::update), StoredPage{0, {again}, {}, false});
  EXPECT_EQ(result.new_items, 0);
  const auto items = archive.load_items(test::store_endpoints());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].item.id, "t42");
  EXPECT_EQ(items[0].item.abstime, 1714566600);
  EXPECT_EQ(items[0].item.comment_count, 3);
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

std::int64_t hits(Archive& archive, const std::string& phrase) {
  sql::Statement q(archive.database(), "SELECT count(*) FROM item_search WHERE item_search MATCH ?");
  q.bind(1, "\"" + phrase + "\"");
  q.step();
  return q.integer(0);
}

// Version 2 queued every new item; version 3 marks the highest item indexed.
// An archive with one item indexed and one still queued keeps both findable.
TEST(Schema, SearchIndexStateSurvivesTheMoveToProgressByItemId) {
  ScratchDir dir;
  {
    sql::Db db(dir.archive(), true, false);
    schema::migrate(db, 2);
    db.exec(
        "INSERT INTO harvest(mode, cycle, started_at) VALUES ('first', 1, 0);"
        "INSERT INTO item(identity_key, has_author, author_uin, author_name, time_text, time_low, time_high, "
        "sort_time, text, has_comment, first_seen, last_seen) VALUES "
        "(1, 1, '10001', '小明', '', 0, 0, 0, '已经索引的条目', 0, 1, 1),"
        "(2, 1, '10001', '小明', '', 0, 0, 0, '还在排队的条目', 0, 1, 1);"
        "INSERT INTO item_search(rowid, text, comment_content, author_name) "
        "SELECT id, text, comment_content, author_name FROM item WHERE id = 1;"
        "DELETE FROM search_pending WHERE item_id = 1;");
  }
  Archive archive(dir.archive(), ArchiveAccess::write);
  EXPECT_EQ(hits(archive, "已经索引"), 1);
  EXPECT_EQ(hits(archive, "还在排队"), 0);
  EXPECT_EQ(archive.database().scalar("SELECT count(*) FROM search_queue"), 1);
  EXPECT_EQ(archive.index_for_search(), 0);
  EXPECT_EQ(hits(archive, "还在排队"), 1);
  EXPECT_EQ(hits(archive, "已经索引"), 1);
  EXPECT_NO_THROW(archive.database().exec("INSERT INTO item_search(item_search) VALUES ('integrity-check')"));
}

// SQLite gives a new row the highest id + 1, so removing the highest item
// would hand its id, already counted as indexed, to the next new item.
TEST(Schema, AnItemTakingTheIdOfARemovedOneIsStillIndexed) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  const auto harvest = archive.begin_harvest(HarvestMode::update);  // no feed stretches to hold the item
  archive.store_page(harvest, test::numbered_page(0, 3));
  EXPECT_EQ(archive.index_for_search(), 0);
  archive.database().exec("DELETE FROM item WHERE id = 3");
  EXPECT_EQ(hits(archive, "条目 2"), 0);

  test::ItemSpec spec;
  spec.text = "后来的新条目";
  const auto stored = archive.store_page(harvest, StoredPage{3, {test::make_item(spec)}, {}, true});
  ASSERT_EQ(stored.item_ids, std::vector<std::int64_t>{3});
  EXPECT_EQ(archive.database().scalar("SELECT count(*) FROM search_queue"), 1);
  EXPECT_EQ(archive.index_for_search(), 0);
  EXPECT_EQ(hits(archive, "后来的新"), 1);
  EXPECT_EQ(hits(archive, "条目 1"), 1);
  EXPECT_NO_THROW(archive.database().exec("INSERT INTO item_search(item_search) VALUES ('integrity-check')"));
}

}  // namespace
}  // namespace tessaly
