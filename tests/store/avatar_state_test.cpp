// SPDX-License-Identifier: GPL-3.0-or-later
// The saved avatars' state: who is still to be fetched, what a download
// recorded, a file that went, and a new avatar address from a later harvest.
#include <gtest/gtest.h>

#include "store/avatar_state.hpp"
#include "store/picture_state.hpp"
#include "store/sqlite_db.hpp"
#include "store_fixtures.hpp"

namespace tessaly {
namespace {

using test::ScratchDir;

// A harvest that meets 10001 and 10002 with their avatars on `host`.
void meet_two(Archive& archive, const std::string& host = "http://avatar.test") {
  Endpoints endpoints = test::store_endpoints();
  endpoints.avatar_host = host;
  StoredPage page;
  page.people = {make_user(endpoints, "10001", "小明"), make_user(endpoints, "10002", "小红")};
  page.reaches_end = true;
  archive.store_page(archive.begin_harvest(HarvestMode::update), page);
}

std::vector<std::string> uins(const std::vector<AvatarJob>& jobs) {
  std::vector<std::string> out;
  for (const auto& job : jobs) out.push_back(job.uin);
  return out;
}

AvatarResult saved(const std::string& path) {
  AvatarResult r;
  r.status = PictureStatus::saved;
  r.local_path = path;
  return r;
}

std::string path_of(Archive& archive, const std::string& uin) {
  sql::Statement q(archive.database(), "SELECT coalesce(avatar_path, '-') FROM person WHERE uin = ?");
  q.bind(1, uin);
  return q.step() ? q.text(0) : "missing";
}

TEST(AvatarState, SavedOnesRecordedAndOnlyMissingFilesFetchedAgain) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  meet_two(archive);
  const auto jobs = avatars_to_fetch(archive);
  ASSERT_EQ(uins(jobs), (std::vector<std::string>{"10001", "10002"}));
  EXPECT_EQ(jobs[0].address, "http://avatar.test/g?b=qq&nk=10001&s=100");

  std::filesystem::create_directories(dir.path() / "avatars");
  test::write_bytes(dir.path() / "avatars/10001.png", "png");
  AvatarResult failed;
  failed.status = PictureStatus::failed;
  failed.reason = "HTTP 404";
  record_avatar_results(archive, jobs, {saved("avatars/10001.png"), failed});
  EXPECT_EQ(path_of(archive, "10001"), "avatars/10001.png");
  EXPECT_EQ(path_of(archive, "10002"), "-");  // a failure records nothing: tried again
  EXPECT_EQ(uins(avatars_to_fetch(archive)), (std::vector<std::string>{"10002"}));
  EXPECT_EQ(local_avatars(archive, test::store_endpoints()),
            (std::unordered_map<std::string, std::filesystem::path>{
                {jobs[0].address, dir.path() / "avatars/10001.png"}}));
  EXPECT_EQ(local_list_pictures(archive, test::store_endpoints()).at(jobs[0].address),
            dir.path() / "avatars/10001.png");
  // Read with another endpoint table, the person's address is built anew.
  Endpoints other = test::store_endpoints();
  other.avatar_host = "http://avatar.other.test";
  EXPECT_EQ(local_avatars(archive, other).at(avatar_url_for(other, "10001")),
            dir.path() / "avatars/10001.png");

  // The file removed by hand: fetched again, no longer shown.
  std::filesystem::remove(dir.path() / "avatars/10001.png");
  EXPECT_EQ(uins(avatars_to_fetch(archive)), (std::vector<std::string>{"10001", "10002"}));
  EXPECT_TRUE(local_avatars(archive, test::store_endpoints()).empty());
}

TEST(AvatarState, ANewAvatarAddressIsFetchedAgain) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  meet_two(archive);
  const auto first = avatars_to_fetch(archive);
  std::filesystem::create_directories(dir.path() / "avatars");
  test::write_bytes(dir.path() / "avatars/10001.png", "png");
  test::write_bytes(dir.path() / "avatars/10002.png", "png");
  record_avatar_results(archive, first, {saved("avatars/10001.png"), saved("avatars/10002.png")});

  meet_two(archive);  // the same addresses: nothing to fetch
  EXPECT_TRUE(avatars_to_fetch(archive).empty());
  EXPECT_EQ(path_of(archive, "10001"), "avatars/10001.png");

  meet_two(archive, "http://other.test");
  const auto again = avatars_to_fetch(archive);
  ASSERT_EQ(uins(again), (std::vector<std::string>{"10001", "10002"}));
  EXPECT_EQ(again[0].address, "http://other.test/g?b=qq&nk=10001&s=100");
  EXPECT_EQ(path_of(archive, "10001"), "-");
  // A download of the old address finishing late does not stand for the new one.
  record_avatar_results(archive, first, {saved("avatars/10001.png"), saved("avatars/10002.png")});
  EXPECT_EQ(path_of(archive, "10001"), "-");
  record_avatar_results(archive, again, {saved("avatars/10001.png"), AvatarResult{}});
  EXPECT_EQ(path_of(archive, "10001"), "avatars/10001.png");
  EXPECT_EQ(path_of(archive, "10002"), "-");
}

// A person whose number cannot name a file fails once and is then left
// alone (said once, not on every download), until the address changes.
TEST(AvatarState, AnAvatarWithoutAUsableNumberIsTriedOnce) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  StoredPage page;
  page.people = {make_user(test::store_endpoints(), "a/b", "无号")};
  page.reaches_end = true;
  archive.store_page(archive.begin_harvest(HarvestMode::update), page);
  const auto jobs = avatars_to_fetch(archive);
  ASSERT_EQ(uins(jobs), (std::vector<std::string>{"a/b"}));
  AvatarResult failed;
  failed.status = PictureStatus::failed;
  failed.reason = "QQ 号不能用作文件名";
  record_avatar_results(archive, jobs, {failed});
  EXPECT_TRUE(avatars_to_fetch(archive).empty());
  EXPECT_TRUE(local_avatars(archive, test::store_endpoints()).empty());
}

}  // namespace
}  // namespace tessaly
