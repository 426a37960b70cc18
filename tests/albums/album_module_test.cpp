// SPDX-License-Identifier: GPL-3.0-or-later
// The albums module against the simulator: first read, update, resume after
// a stop, the private album, the video, albums of the same name, the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "export/album_export.hpp"
#include "service/album_files.hpp"
#include "store/album_state.hpp"
#include "support/files.hpp"
#include "support/service_fixtures.hpp"
#include "support/sim_session.hpp"
#include "sync/album_module.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs AlbumModule against a simulated service and checks the archive, the requests made and the
// files saved. A test starts a simulator with start, which also logs in, then calls read, download
// and contents in the order a user's runs would. These open the archive in the same temporary
// directory anew each time, so what a later call knows of earlier ones has to come through the
// stored state. Many tests clear the recorded requests between two reads to count those of the
// second alone.
const std::string kApi = "/proxy/domain/photo.qzone.qq.com/fcgi-bin/";

// The feed is emptied so that albums are the only content. The options are taken by value, which
// lets enabled be set without touching the caller's copy.
sim::SimulatorOptions with_albums(sim::AlbumOptions albums = {}) {
  sim::SimulatorOptions options;
  options.feed.size = 0;
  albums.enabled = true;
  options.albums = albums;
  return options;
}

class AlbumModuleTest : public testing::Test {
 protected:
  // The simulator starts before its endpoints are taken, and the login comes last because it needs
  // both. The pace ceiling of 4 ms lets a throttled read give up quickly instead of waiting in
  // real time. Calling start again replaces the simulator and the options.
  void start(sim::SimulatorOptions options) {
    simulator_ = std::make_unique<sim::ZoneSimulator>(std::move(options));
    simulator_->start();
    service_ = std::make_unique<ServiceOptions>(test::quick_options(simulator_->endpoints()));
    service_->timeouts.module_pace_max = 4ms;
    test::log_in(session_, *simulator_);
  }

  // The mode is left to the module, which derives it from the archive: first on a new one, update
  // after a complete read, resume after a stopped one. The archive closes on return, so the next
  // call begins like another run.
  ModuleReport read(bool full = false) {
    Archive archive(Archive::file_in(dir_.path), ArchiveAccess::write);
    module_.prepare(archive);
    const ModuleContext context{*service_, session_, logs_.log(), observer_, cancel_, full};
    return module_.read(archive, module_.mode(archive, full), context);
  }

  PictureSyncReport download() {
    Archive archive(Archive::file_in(dir_.path), ArchiveAccess::write);
    return module_.download_media(archive, test::quick_download_options(dir_.path), logs_.log(), {}, cancel_);
  }

  std::vector<AlbumWithPhotos> contents() {
    Archive archive(Archive::file_in(dir_.path), ArchiveAccess::read);
    return album_contents(archive.database());
  }

  // With no argument it counts the requests to every script under kApi, which is how a test shows
  // that nothing beyond the expected one was asked.
  std::size_t api_requests(const std::string& cgi = "") const {
    return simulator_->requests_to(kApi + cgi).size();
  }

  test::TempDir dir_{"albums"};
  std::unique_ptr<sim::ZoneSimulator> simulator_;
  std::unique_ptr<ServiceOptions> service_;
  LoginSession session_;
  test::LogCapture logs_;
  test::RecordingObserver observer_;
  CancelToken cancel_;
  AlbumModule module_;
};

// The counts follow from pages of 100: the first album's 130 photos take two list pages and two
// requests for originals. The private album is asked for once, refused, and so needs no request
// for originals.
TEST_F(AlbumModuleTest, FirstReadStoresEveryAlbumPhotoAndOriginal) {
  start(with_albums());
  const ModuleReport report = read();
  EXPECT_EQ(report.mode, HarvestMode::first);
  EXPECT_EQ(report.outcome, RunOutcome::complete);
  // 1 list; photo pages 2 + 1 + 1 (private) + 1; originals 2 + 1 + 1.
  EXPECT_EQ(api_requests("fcg_list_album_v3"), 1u);
  EXPECT_EQ(api_requests("cgi_list_photo"), 5u);
  EXPECT_EQ(api_requests("cgi_floatview_photo_list_v2"), 4u);

  const auto albums = contents();
  ASSERT_EQ(albums.size(), 4u);
  EXPECT_EQ(albums[0].album.album.name, "旅行");
  EXPECT_EQ(albums[0].album.album.description, "2019 年的旅行");
  ASSERT_EQ(albums[0].photos.size(), 130u);
  const auto& photos = albums[0].photos;
  EXPECT_NE(photos[0].photo.raw_url.find("/b"), std::string::npos);        // raw upload kept
  EXPECT_NE(best_address(photos[1].photo).find("/m"), std::string::npos);  // origin_url
  EXPECT_NE(best_address(photos[4].photo).find("/s"), std::string::npos);  // list address only
  EXPECT_FALSE(photos[3].photo.shot);
  EXPECT_TRUE(photos[0].photo.shot);
  EXPECT_EQ(photos[0].photo.description, "第 1 张的描述");
  EXPECT_EQ(photos[2].photo.width, 1600);  // sent as text
}

// The first two albums are both named 旅行; the second gets a number, since a shared folder would
// mix their files. The folder is checked with the albums/ prefix, as it is used on disk.
TEST_F(AlbumModuleTest, SameNamesGetFoldersOfTheirOwnAndHostileNamesStayInside) {
  start(with_albums());
  read();
  const auto albums = contents();
  ASSERT_EQ(albums.size(), 4u);
  EXPECT_EQ(albums[0].album.folder, "旅行");
  EXPECT_EQ(albums[1].album.folder, "旅行 (2)");
  for (const auto& album : albums)
    EXPECT_TRUE(stays_inside("albums/" + album.album.folder)) << album.album.folder;
}

// The refused album keeps its place in the archive, unreadable and without photos. The album after
// it must be readable, which shows that the refusal did not end the read, and the outcome still
// counts as complete.
TEST_F(AlbumModuleTest, PrivateAlbumIsRecordedAsNotReadableAndTheReadGoesOn) {
  start(with_albums());
  EXPECT_EQ(read().outcome, RunOutcome::complete);
  const auto albums = contents();
  EXPECT_FALSE(albums[2].album.readable);
  EXPECT_TRUE(albums[2].photos.empty());
  EXPECT_TRUE(albums[3].album.readable);
  EXPECT_TRUE(logs_.any_contains("私密相册"));
}

// The album list has to be enough to tell that no album changed: one request in all, and that one
// for the list.
TEST_F(AlbumModuleTest, UpdateOfAnUnchangedAccountCostsTheAlbumListOnly) {
  start(with_albums());
  read();
  simulator_->clear_requests();
  const ModuleReport again = read();
  EXPECT_EQ(again.mode, HarvestMode::update);
  EXPECT_EQ(again.outcome, RunOutcome::complete);
  EXPECT_EQ(api_requests(), 1u);
  EXPECT_EQ(api_requests("fcg_list_album_v3"), 1u);
}

// From the second login on the simulator has two more photos in alb0002 and a new album, alb0005.
// Only these two may be asked for their photos. Reading alb0002 again must not lose the paths of
// files already saved: photo 0 keeps its path and photo 4, being new, has none. The second
// download then fetches 4 files, the 2 added photos and the 2 of the new album.
TEST_F(AlbumModuleTest, UpdateReadsOnlyChangedAndNewAlbumsAndKeepsTheFiles) {
  sim::AlbumOptions albums;
  albums.grow_from_login = 2;
  start(with_albums(albums));
  read();
  ASSERT_EQ(download().failed, 0u);
  test::log_in(session_, *simulator_);  // the second login: one album and two photos more
  simulator_->clear_requests();
  EXPECT_EQ(read().outcome, RunOutcome::complete);
  std::set<std::string> asked;
  for (const auto& r : simulator_->requests_to(kApi + "cgi_list_photo"))
    asked.insert(*r.query_value("topicId"));
  EXPECT_EQ(asked, (std::set<std::string>{"alb0002", "alb0005"}));
  const auto stored = contents();
  ASSERT_EQ(stored.size(), 5u);
  ASSERT_EQ(stored[1].photos.size(), 5u);
  EXPECT_FALSE(stored[1].photos[0].local_path.empty());  // saved before, kept
  EXPECT_TRUE(stored[1].photos[4].local_path.empty());
  const PictureSyncReport more = download();
  EXPECT_EQ(more.total, 4u);  // the new photos only
  EXPECT_EQ(more.saved, 4u);
}

// Requests are counted from 1: the list, the first photo page, its originals, then the second
// page, which is the fourth. The first page was stored with its 100 photos before the stop, so
// they must survive it.
TEST_F(AlbumModuleTest, ThrottlingStopsTheReadAndTheNextRunResumesMidAlbum) {
  sim::AlbumOptions albums;
  albums.throttle_from = 4;  // the second page of the first album
  albums.throttle_times = 4;
  start(with_albums(albums));
  const ModuleReport stopped = read();
  EXPECT_EQ(stopped.outcome, RunOutcome::throttled);
  EXPECT_EQ(contents()[0].photos.size(), 100u);  // the first page kept

  simulator_->clear_requests();
  const ModuleReport resumed = read();
  EXPECT_EQ(resumed.mode, HarvestMode::resume);
  EXPECT_EQ(resumed.outcome, RunOutcome::complete);
  // The resumed read may ask alb0001 for its later page but not for the one at 0 again. Ending
  // with 130 photos shows that the remaining 30 were added once.
  for (const auto& r : simulator_->requests_to(kApi + "cgi_list_photo"))
    EXPECT_FALSE(r.query_value("topicId") == "alb0001" && r.query_value("pageStart") == "0");
  EXPECT_EQ(contents()[0].photos.size(), 130u);
}

// One attempt and three retries use up the four broken answers, so the first album gets nothing
// while the others are read. The outcome pages_lost, unlike a stop, lets the read reach the end of
// the list.
TEST_F(AlbumModuleTest, AnswerThatIsNoJsonIsRetriedThenReportedAndReadAgainNextTime) {
  sim::AlbumOptions albums;
  albums.broken_from = 2;  // the first album's first page, and its three retries
  albums.broken_times = 4;
  start(with_albums(albums));
  const ModuleReport first = read();
  EXPECT_EQ(first.outcome, RunOutcome::pages_lost);
  EXPECT_TRUE(logs_.any_contains("相册“旅行”的照片获取失败"));
  auto stored = contents();
  EXPECT_TRUE(stored[0].photos.empty());
  EXPECT_EQ(stored[1].photos.size(), 3u);  // the read went on

  simulator_->clear_requests();
  EXPECT_EQ(read().outcome, RunOutcome::complete);
  // The lost album must not count as read: the next run asks for alb0001 and leaves alone the
  // albums that were stored whole.
  std::set<std::string> asked;
  for (const auto& r : simulator_->requests_to(kApi + "cgi_list_photo"))
    asked.insert(*r.query_value("topicId"));
  EXPECT_EQ(asked, (std::set<std::string>{"alb0001"}));
  EXPECT_EQ(contents()[0].photos.size(), 130u);
}

// The third request is the one for the first page's originals, so the login expires in the middle
// of an album.
TEST_F(AlbumModuleTest, ExpiredLoginStopsTheRead) {
  sim::AlbumOptions albums;
  albums.expire_from = 3;
  start(with_albums(albums));
  EXPECT_EQ(read().outcome, RunOutcome::login_expired);
  EXPECT_TRUE(logs_.any_contains("登录已失效"));
}

TEST_F(AlbumModuleTest, EveryListShapeAndBareJsonGiveTheSameAlbums) {
  for (const int shape : {1, 2}) {
    sim::AlbumOptions albums;
    albums.list_shape = shape;
    albums.list_as_json = shape == 2;
    albums.large_album = 3;
    start(with_albums(albums));
    // A directory of its own for each shape, as the albums stored by the first would otherwise
    // still be there and satisfy the count for the second. That is also why the archive is opened
    // here and not through read.
    test::TempDir dir("albums-shape");
    Archive archive(Archive::file_in(dir.path), ArchiveAccess::write);
    module_.prepare(archive);
    const ModuleContext context{*service_, session_, logs_.log(), observer_, cancel_, false};
    EXPECT_EQ(module_.read(archive, HarvestMode::first, context).outcome, RunOutcome::complete);
    EXPECT_EQ(stored_albums(archive.database()).size(), 4u) << shape;
  }
}

// The large album is cut to 8 photos to keep the download short. With the two albums of 3 files
// that makes 14; the private album adds none, and the video without an address is left out of the
// total and not counted as failed.
TEST_F(AlbumModuleTest, FilesAreNamedDatedAndVideosDownloadedWhereTheyHaveAnAddress) {
  sim::AlbumOptions albums;
  albums.large_album = 8;
  start(with_albums(albums));
  read();
  const PictureSyncReport report = download();
  EXPECT_EQ(report.outcome, DownloadOutcome::finished);
  EXPECT_EQ(report.total, 8u + 3u + 3u);  // the video without an address is not fetched
  EXPECT_EQ(report.saved, report.total);
  const auto stored = contents();
  const auto& first = stored[0].photos[0];
  const DateTime shot = *first.photo.shot;
  EXPECT_EQ(first.local_path, "albums/旅行/" + media_file_stem(shot, first.photo.key) + ".jpg");
  // The stored path is UTF-8. Going through u8string keeps the Chinese folder name right on
  // Windows, where a plain char string would be read in the local code page.
  const fs::path file = dir_.path / fs::path(std::u8string(first.local_path.begin(), first.local_path.end()));
  EXPECT_EQ(fs::last_write_time(file), std::chrono::file_clock::from_sys(local_to_system(shot)));
  const auto& no_shot = stored[0].photos[3];
  // This photo has no shooting date, so its name carries the upload date. The first 15 characters
  // are the date and time, as in 20190501_080910, without the id.
  EXPECT_EQ(fs::path(no_shot.local_path).filename().string().substr(0, 15),
            media_file_stem(*no_shot.photo.uploaded, no_shot.photo.key).substr(0, 15));
  EXPECT_NE(stored[1].photos[0].local_path.find("albums/旅行 (2)/"), std::string::npos);
  const auto& video = stored[3].photos[2];
  EXPECT_TRUE(video.local_path.ends_with(".mp4")) << video.local_path;
  EXPECT_TRUE(stored[3].photos[3].local_path.empty());
  EXPECT_TRUE(stored[3].photos[3].photo.is_video);
  for (const std::string& path : test::files_under(dir_.path))
    EXPECT_EQ(path.find(".part"), std::string::npos) << path;
  // A second pass finds no work, so the video without an address is not tried again on every run.
  EXPECT_EQ(download().total, 0u);  // nothing left to fetch
}

// The export is built from the archive and so comes after read and download; that is what fills in
// local_file. A field without a value is written as null: shot for the photo with no shooting
// date, local_file for the video that could not be fetched. The date field is always usable for
// sorting here, as it takes the upload date when shot is null.
TEST_F(AlbumModuleTest, ExportHoldsEveryAlbumWithItsPhotosAndFiles) {
  sim::AlbumOptions albums;
  albums.large_album = 5;
  start(with_albums(albums));
  test::TempDir empty("albums-none");
  EXPECT_FALSE(write_album_export(empty.path, "123456789"));  // no archive, no file
  read();
  download();
  const auto file = write_album_export(dir_.path, "123456789");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->filename() == std::filesystem::path(u8"123456789_相册_data.json"));
  std::ifstream in(*file);
  const nlohmann::json doc = nlohmann::json::parse(in);
  const auto& list = doc.at("albums");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].at("name"), "旅行");
  EXPECT_EQ(list[0].at("folder"), "albums/旅行");
  EXPECT_EQ(list[2].at("readable"), false);
  const auto& photo = list[0].at("photos")[0];
  EXPECT_EQ(photo.at("description"), "第 1 张的描述");
  EXPECT_TRUE(photo.at("local_file").get<std::string>().starts_with("albums/旅行/"));
  EXPECT_NE(photo.at("original_url").get<std::string>().find("/b"), std::string::npos);
  EXPECT_TRUE(list[0].at("photos")[3].at("shot").is_null());
  EXPECT_EQ(list[0].at("photos")[3].at("date"), list[0].at("photos")[3].at("uploaded"));
  EXPECT_TRUE(list[3].at("photos")[3].at("is_video").get<bool>());
  EXPECT_TRUE(list[3].at("photos")[3].at("local_file").is_null());
}

}  // namespace
}  // namespace tessaly
