// SPDX-License-Identifier: GPL-3.0-or-later
// The 说说 tables: made once, refused when a newer Tessaly wrote them, and a
// post is one row per tid whose whole text a later cut one never replaces;
// the gone marks and the step that adds them.
#include <gtest/gtest.h>

#include "store/archive.hpp"
#include "store/archive_error.hpp"
#include "store/module_schema.hpp"
#include "store/posts_reads.hpp"
#include "store/posts_state.hpp"
#include "store_fixtures.hpp"

namespace tessaly {
namespace {

using test::ScratchDir;

PostToStore post(const std::string& tid, const std::string& text, bool whole, long long comments) {
  PostToStore entry;
  entry.post.tid = tid;
  entry.post.created_time = 1700000000;
  entry.post.content = text;
  entry.post.comment_count = comments;
  entry.whole = whole;
  entry.comments_whole = comments > 0;
  for (long long i = 0; i < comments; ++i)
    entry.post.comments.push_back({std::to_string(i + 1), "10001", "小林", "评论", 1700000060, {}, {}});
  return entry;
}

TEST(PostsState, TablesAreMadeOnceAndANewerVersionIsRefused) {
  ScratchDir dir;
  {
    Archive archive(dir.archive(), ArchiveAccess::write);
    prepare_posts_tables(archive);
    store_posts_page(archive, {post("t1", "一", true, 0)}, {HarvestMode::first, 20, false});
    prepare_posts_tables(archive);  // nothing left to do; nothing lost
    EXPECT_EQ(module_schema::version_of(archive.database(), "posts"), 2);
    EXPECT_EQ(stored_post_count(archive), 1);
    archive.database().exec("UPDATE module_version SET version = 3 WHERE module = 'posts'");
  }
  Archive archive(dir.archive(), ArchiveAccess::write);
  EXPECT_THROW(prepare_posts_tables(archive), ArchiveError);
  EXPECT_EQ(stored_post_count(archive), 1);
}

TEST(PostsState, OneRowPerTidAndAWholeTextStays) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  prepare_posts_tables(archive);
  store_posts_page(archive, {post("t1", "全文\n第二行", true, 2), post("t2", "二", true, 0)},
                   {HarvestMode::first, 20, false});
  // Read again: the list's cut text, and one comment more, read whole.
  store_posts_page(archive, {post("t1", "全文...", false, 3)}, {HarvestMode::update, 20, true});
  EXPECT_EQ(stored_post_count(archive), 2);
  const std::vector<ArchivedPost> posts = archived_posts(archive);
  ASSERT_EQ(posts.size(), 2u);
  const ArchivedPost& first = posts[0].tid == "t1" ? posts[0] : posts[1];
  EXPECT_EQ(first.content, "全文\n第二行");
  EXPECT_TRUE(first.whole);
  EXPECT_EQ(first.comments.size(), 3u);
  const auto stored = stored_posts(archive, {"t1", "t3"});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.at("t1").comments_read, 3);
  const auto progress = posts_progress(archive);
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->mode, HarvestMode::update);
  EXPECT_TRUE(progress->finished);
}

TEST(PostsState, TheGoneMarkStepKeepsEveryPostOfTheFirstVersion) {
  ScratchDir dir;
  {
    // An archive as the first version left it: no listing, no marks.
    Archive archive(dir.archive(), ArchiveAccess::write);
    prepare_posts_tables(archive);
    store_posts_page(archive, {post("t1", "一", true, 1), post("t2", "二", true, 0)},
                     {HarvestMode::first, 20, true});
    archive.database().exec(
        "ALTER TABLE post DROP COLUMN gone; ALTER TABLE post DROP COLUMN listed_in;"
        "ALTER TABLE post_read DROP COLUMN listing; ALTER TABLE post_read DROP COLUMN listing_unsure;"
        "UPDATE module_version SET version = 1 WHERE module = 'posts'");
  }
  Archive archive(dir.archive(), ArchiveAccess::write);
  prepare_posts_tables(archive);
  EXPECT_EQ(module_schema::version_of(archive.database(), "posts"), 2);
  const std::vector<ArchivedPost> posts = archived_posts(archive);
  ASSERT_EQ(posts.size(), 2u);
  for (const ArchivedPost& p : posts) EXPECT_FALSE(p.gone) << p.tid;
  EXPECT_EQ(stored_comment_count(archive), 1);
  const auto progress = posts_progress(archive);
  ASSERT_TRUE(progress);
  EXPECT_TRUE(progress->finished);
}

TEST(PostsState, AListingMarksWhatItDidNotSeeAndALaterOneClearsIt) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  prepare_posts_tables(archive);
  const PostsProgress full{HarvestMode::full, 0, false};
  const auto gone_tids = [&archive] {
    std::vector<std::string> tids;
    for (const ArchivedPost& p : archived_posts(archive))
      if (p.gone) tids.push_back(p.tid);
    return tids;
  };
  store_posts_progress(archive, full);
  begin_posts_listing(archive);
  store_posts_page(archive, {post("t1", "一", true, 0), post("t2", "二", true, 0), post("t3", "三", true, 0)},
                   full);
  EXPECT_EQ(mark_unlisted_posts_gone(archive), 0);
  // The next listing sees t1 stored again and t3 only listed.
  begin_posts_listing(archive);
  store_posts_page(archive, {post("t1", "一", true, 0)}, full, {"t3"});
  EXPECT_EQ(mark_unlisted_posts_gone(archive), 1);
  EXPECT_EQ(gone_tids(), std::vector<std::string>{"t2"});
  EXPECT_EQ(stored_post_count(archive), 3);  // kept
  // A read that lists it again clears the mark; marking again adds nothing.
  store_posts_page(archive, {}, {HarvestMode::update, 20, true}, {"t2"});
  EXPECT_TRUE(gone_tids().empty());
  EXPECT_EQ(mark_unlisted_posts_gone(archive), 0);
  EXPECT_EQ(gone_post_count(archive), 0);
  // A listing that met an entry without its tid cannot tell what it missed.
  begin_posts_listing(archive);
  store_posts_page(archive, {}, full, {"t1"});
  mark_posts_listing_unsure(archive);
  EXPECT_EQ(mark_unlisted_posts_gone(archive), 0);
  // The next one can again.
  begin_posts_listing(archive);
  store_posts_page(archive, {}, full, {"t1", "t2"});
  EXPECT_EQ(mark_unlisted_posts_gone(archive), 1);
  EXPECT_EQ(gone_tids(), std::vector<std::string>{"t3"});
}

}  // namespace
}  // namespace tessaly
