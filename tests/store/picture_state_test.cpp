// SPDX-License-Identifier: GPL-3.0-or-later
// The local copies' state: what is still to be fetched, what a download
// recorded, and where the saved pictures are.
#include <gtest/gtest.h>

#include "store/picture_state.hpp"
#include "store/sqlite_db.hpp"
#include "store_fixtures.hpp"

namespace tessaly {
namespace {

using test::ItemSpec;
using test::make_item;
using test::ScratchDir;

const std::string kA = "http://img.test/1/m/a.jpg";
const std::string kB = "http://img.test/1/m/b.jpg";
const std::string kC = "http://img.test/1/m/c.jpg";

// Two items: the newer shows a, b and c; the older shows c too.
void store_two_items(Archive& archive) {
  ItemSpec newer;
  newer.text = "三张图";
  newer.time = make_datetime(2024, 6, 1, 12, 0);
  newer.pictures = {kA, kB, kC};
  ItemSpec older;
  older.text = "旧的";
  older.time = make_datetime(2023, 2, 3, 4, 5, 6);
  older.pictures = {kC};
  const auto harvest = archive.begin_harvest(HarvestMode::first);
  archive.store_page(harvest, StoredPage{0, {make_item(newer), make_item(older)}, {}, true});
}

PictureResult saved(const std::string& path) {
  PictureResult r;
  r.status = PictureStatus::saved;
  r.size = "o";
  r.local_path = path;
  return r;
}

PictureResult failed(const std::string& reason) {
  PictureResult r;
  r.status = PictureStatus::failed;
  r.reason = reason;
  return r;
}

std::vector<std::string> addresses(const std::vector<PictureJob>& jobs) {
  std::vector<std::string> out;
  for (const auto& job : jobs) out.push_back(job.address);
  return out;
}

std::string row_of(Archive& archive, const std::string& url) {
  sql::Statement q(
      archive.database(),
      "SELECT status, coalesce(size_kept, '-'), coalesce(local_path, '-'), coalesce(reason, '-'), "
      "attempts FROM picture WHERE url = ?");
  q.bind(1, url);
  if (!q.step()) return "missing";
  return q.text(0) + " " + q.text(1) + " " + q.text(2) + " " + q.text(3) + " " + std::to_string(q.integer(4));
}

TEST(PictureState, EveryPictureOnceDatedByItsEarliestItem) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  store_two_items(archive);
  const auto jobs = pictures_to_fetch(archive);
  // Oldest first: c belongs to the 2023 item as well.
  ASSERT_EQ(addresses(jobs), (std::vector<std::string>{kC, kA, kB}));
  EXPECT_EQ(jobs[0].post_time, make_datetime(2023, 2, 3, 4, 5, 6));
  EXPECT_EQ(jobs[1].post_time, make_datetime(2024, 6, 1, 12, 0));
}

TEST(PictureState, ResultsRecordedAndOnlyUnsavedFetchedAgain) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  store_two_items(archive);
  const auto jobs = pictures_to_fetch(archive);  // c, a, b
  std::filesystem::create_directories(dir.path() / "pictures/2023");
  test::write_bytes(dir.path() / "pictures/2023/c.jpg", "jpeg");
  PictureResult untouched;  // the download stopped before b
  record_picture_results(archive, jobs, {saved("pictures/2023/c.jpg"), failed("HTTP 404"), untouched}, 2);

  EXPECT_EQ(row_of(archive, kC), "saved o pictures/2023/c.jpg - 1");
  EXPECT_EQ(row_of(archive, kA), "failed - - HTTP 404 1");
  EXPECT_EQ(row_of(archive, kB), "missing");  // no download recorded: it still waits
  EXPECT_EQ(addresses(pictures_to_fetch(archive)), (std::vector<std::string>{kA, kB}));
  EXPECT_EQ(saved_picture_paths(archive),
            (std::unordered_map<std::string, std::string>{{kC, "pictures/2023/c.jpg"}}));

  // A second failure counts; a later success clears the reason.
  record_picture_results(archive, {jobs[1]}, {failed("超时")});
  EXPECT_EQ(row_of(archive, kA), "failed - - 超时 2");
  record_picture_results(archive, {jobs[1]}, {saved("pictures/2024/a.jpg")});
  EXPECT_EQ(row_of(archive, kA), "saved o pictures/2024/a.jpg - 3");
}

TEST(PictureState, SavedPictureWhoseFileWentIsFetchedAgain) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  store_two_items(archive);
  const auto jobs = pictures_to_fetch(archive);
  record_picture_results(
      archive, jobs,
      {saved("pictures/2023/c.jpg"), saved("pictures/2024/a.jpg"), saved("pictures/2024/b.jpg")});
  std::filesystem::create_directories(dir.path() / "pictures/2024");
  test::write_bytes(dir.path() / "pictures/2024/a.jpg", "jpeg");
  test::write_bytes(dir.path() / "pictures/2024/b.jpg", "jpeg");
  EXPECT_EQ(addresses(pictures_to_fetch(archive)), (std::vector<std::string>{kC}));
}

TEST(PictureState, ListPicturesMapTheListAddressOfTheFirstPictureToItsFile) {
  ScratchDir dir;
  Archive archive(dir.archive(), ArchiveAccess::write);
  store_two_items(archive);
  const auto jobs = pictures_to_fetch(archive);  // c, a, b
  std::filesystem::create_directories(dir.path() / "pictures/2024");
  test::write_bytes(dir.path() / "pictures/2024/a.jpg", "jpeg");
  test::write_bytes(dir.path() / "pictures/2024/b.jpg", "jpeg");
  // c's file is missing: the older item (whose only picture is c) keeps its address.
  record_picture_results(
      archive, jobs,
      {saved("pictures/2023/c.jpg"), saved("pictures/2024/a.jpg"), saved("pictures/2024/b.jpg")});
  // The list record of an item gives its first picture with a "#s" mark (see make_item).
  const auto local = local_list_pictures(archive, test::store_endpoints());
  EXPECT_EQ(local, (std::unordered_map<std::string, std::filesystem::path>{
                       {kA + "#s", dir.path() / "pictures/2024/a.jpg"}}));
}

TEST(PictureState, ReadsFromAnArchiveOpenedForReading) {
  ScratchDir dir;
  {
    Archive archive(dir.archive(), ArchiveAccess::write);
    store_two_items(archive);
    const auto jobs = pictures_to_fetch(archive);
    record_picture_results(archive, {jobs[0]}, {saved("pictures/2023/c.jpg")});
  }
  Archive reader(dir.archive(), ArchiveAccess::read);
  EXPECT_EQ(saved_picture_paths(reader).at(kC), "pictures/2023/c.jpg");
}

}  // namespace
}  // namespace tessaly
