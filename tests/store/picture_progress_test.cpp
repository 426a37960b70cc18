// SPDX-License-Identifier: GPL-3.0-or-later
// The picture step records each picture as it lands: while the download is
// still running the archive already holds what arrived, so a run killed then
// keeps it, and the next run fetches only what is missing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "store/picture_state.hpp"
#include "sync/picture_sync.hpp"
#include "store/sqlite_db.hpp"
#include "store_fixtures.hpp"
#include "support/local_server.hpp"
#include "support/service_fixtures.hpp"
#include "tools/zone_sim/images.hpp"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using test::ScratchDir;

constexpr int kPictures = 6;
constexpr int kHeldAt = 3;  // the picture whose answer waits

// Counts the pictures recorded as saved, through a connection of its own.
long long saved_rows(const std::filesystem::path& file) {
  Archive reader(file, ArchiveAccess::read);
  return reader.database().scalar("SELECT count(*) FROM picture WHERE status = 'saved'");
}

// A picture server whose answer to picture kHeldAt waits until released.
class HeldServer {
 public:
  HeldServer() {
    server_.server().Get(R"(/pic/(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
      const int number = std::stoi(req.matches[1].str());
      ++requests_;
      if (number == kHeldAt) {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 30s, [this] { return released_; });
      }
      res.set_content(sim::encode_png(sim::landscape(static_cast<std::uint64_t>(number), 8, 6)), "image/png");
    });
    server_.start();
  }
  ~HeldServer() { release(); }
  std::string url(int number) const { return server_.url("/pic/" + std::to_string(number) + ".png"); }
  // Avatars are asked of this server too (and not found), never of another host.
  Endpoints endpoints() const {
    Endpoints e = test::store_endpoints();
    e.avatar_host = server_.url();
    return e;
  }
  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [this] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int requests() const { return requests_.load(); }

 private:
  test::LocalServer server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  std::atomic<int> requests_{0};
};

TEST(PictureProgress, EachPictureIsRecordedAsItLands) {
  ScratchDir dir;
  HeldServer server;
  {
    Archive archive(dir.archive(), ArchiveAccess::write);
    const auto harvest = archive.begin_harvest(HarvestMode::first);
    std::vector<FeedItem> items;
    for (int i = 0; i < kPictures; ++i) {
      test::ItemSpec spec;
      spec.text = "第 " + std::to_string(i) + " 条";
      spec.time = make_datetime(2020 + i, 1, 1);  // the pictures are fetched oldest first
      spec.pictures = {server.url(i)};
      items.push_back(test::make_item(spec, server.endpoints()));
    }
    archive.store_page(harvest, StoredPage{0, std::move(items), {}, true});
  }

  CancelToken cancel;
  std::thread download([&] {
    Archive archive(dir.archive(), ArchiveAccess::write);
    test::LogCapture log;
    PictureDownloadOptions options = test::quick_download_options(dir.path());
    options.connections = 1;
    sync_pictures(archive, options, log.log(), {}, cancel);
  });
  const bool held = server.wait_until_held();
  // What a kill now would keep: every picture before the one in flight.
  const long long recorded_while_running = held ? saved_rows(dir.archive()) : -1;
  // Stopped as a killed run would stop: the held picture is never recorded.
  cancel.cancel();
  server.release();
  download.join();
  ASSERT_TRUE(held);
  EXPECT_EQ(recorded_while_running, kHeldAt);

  // The next run asks only for the pictures not recorded.
  const int requests_before = server.requests();
  Archive archive(dir.archive(), ArchiveAccess::write);
  EXPECT_EQ(pictures_to_fetch(archive).size(), static_cast<std::size_t>(kPictures - kHeldAt));
  test::LogCapture log;
  const PictureSyncReport again = sync_pictures(archive, test::quick_download_options(dir.path()), log.log());
  EXPECT_EQ(again.total, static_cast<std::size_t>(kPictures - kHeldAt));
  EXPECT_EQ(again.saved, again.total);
  EXPECT_EQ(server.requests() - requests_before, kPictures - kHeldAt);
  EXPECT_TRUE(pictures_to_fetch(archive).empty());
}

}  // namespace
}  // namespace tessaly
