// SPDX-License-Identifier: GPL-3.0-or-later
// The avatar download: file names only from safe uins, the served bytes kept
// under the type they show, a copy of another type replaced, failures with
// their reason, cancelling.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

#include "service/avatar_download.hpp"
#include "support/files.hpp"
#include "support/service_fixtures.hpp"
#include "support/local_server.hpp"
#include "tools/zone_sim/images.hpp"

using namespace tessaly;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tessaly::test::files_under;
using tessaly::test::quick_download_options;
using tessaly::test::read_file;
using tessaly::test::TempDir;

namespace {}  // namespace

TEST(AvatarFiles, OnlySafeUinsMakeAFileName) {
  // The longest name accepted: 64 characters pass, and the row with one more is refused.
  const std::string longest(64, '7');
  // The uin is a std::string because one row holds a NUL in the middle, which a C string would end
  // at. That row gives its length, 3, and splits the literal so that the 2 is not read as part of
  // the octal escape. The Windows device names are refused in either letter case, but only as
  // whole names: CONSOLE passes.
  struct Case {
    std::string uin;
    bool safe;
  } cases[] = {
      {"10001", true},
      {"a_B-9", true},
      {longest, true},
      {longest + "7", false},
      {"", false},
      {"..", false},
      {"../10001", false},
      {"a/b", false},
      {"a\\b", false},
      {"C:x", false},
      {"1.2", false},
      {"10001 ", false},
      {std::string("1\0"
                   "2",
                   3),
       false},
      {"小明", false},
      {"con", false},
      {"NUL", false},
      {"Com1", false},
      {"lpt9", false},
      {"COM0", true},
      {"CONSOLE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uin);
    const auto path = avatar_relative_path(c.uin, "png");
    ASSERT_EQ(path.has_value(), c.safe);
    if (path) {
      // generic_string() writes forward slashes on every platform, so the expected path needs no
      // separator of its own.
      EXPECT_EQ(path->generic_string(), "avatars/" + c.uin + ".png");
    }
  }
}

TEST(AvatarDownload, SavedUnderTheirTypeRefusedAndFailedWithAReason) {
  test::LocalServer local;
  const std::string png = sim::encode_png(sim::landscape(1, 8, 6));
  // Atomic because the handler runs on the server's threads while the test reads the count on its
  // own.
  std::atomic<int> requests{0};
  auto& s = local.server();
  s.Get("/g", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content(png, "image/png");
  });
  s.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  // Answers 200 and claims image/png, so only a look at the bytes can show that this is no
  // picture.
  s.Get("/html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><p>出错了</p>", "image/png");
  });
  local.start();
  TempDir dir("avatars");
  // An earlier avatar of 10001 saved as a JPEG makes way for the PNG.
  fs::create_directories(dir.path / "avatars");
  std::ofstream(dir.path / "avatars/10001.jpg", std::ios::binary) << "\xFF\xD8\xFF old";
  // Only the first job can succeed. Each of the others fails for a different cause: an unsafe uin,
  // a 404, a body that is no image and a URL that is not http. The second would land beside the
  // temporary directory if its uin were used as a path, which the last check of the test looks
  // for.
  const std::vector<AvatarJob> jobs = {{"10001", local.url("/g")},
                                       {"../../escape", local.url("/g")},
                                       {"10003", local.url("/gone")},
                                       {"10004", local.url("/html")},
                                       {"10005", "file:///etc/hostname"}};
  const AvatarReport report = download_avatars(jobs, quick_download_options(dir.path));
  EXPECT_EQ(report.outcome, DownloadOutcome::finished);
  EXPECT_EQ(report.saved, 1u);
  EXPECT_EQ(report.failed, 4u);
  EXPECT_EQ(report.results[0].status, PictureStatus::saved);
  EXPECT_EQ(report.results[0].local_path, "avatars/10001.png");
  EXPECT_EQ(read_file(dir.path / "avatars/10001.png"), png);  // no capture date or other change
  const char* reasons[] = {"QQ 号不能用作文件名", "HTTP 404", "不是图片", "http"};
  for (std::size_t i = 1; i < jobs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(report.results[i].status, PictureStatus::failed);
    // Job 0 succeeded and has no entry in reasons, hence the shift by one: job 1 is matched with
    // reasons[0]. The reason only has to contain the fragment.
    EXPECT_NE(report.results[i].reason.find(reasons[i - 1]), std::string::npos) << report.results[i].reason;
  }
  EXPECT_EQ(requests.load(), 1);  // the unsafe uin was refused before any request
  // The exact set shows both that the old 10001.jpg is gone and that the failed jobs left no file
  // behind.
  EXPECT_EQ(files_under(dir.path), (std::set<std::string>{"avatars/10001.png"}));
  EXPECT_FALSE(fs::exists(dir.path.parent_path() / "escape.png"));
}

TEST(AvatarDownload, ACancelledDownloadBeginsNothing) {
  TempDir dir("avatars");
  CancelToken cancel;
  // Cancelled before the call, so the address below is never contacted and needs no server.
  cancel.cancel();
  const AvatarReport report =
      download_avatars({{"10001", "http://127.0.0.1:9/g"}}, quick_download_options(dir.path), cancel);
  EXPECT_EQ(report.outcome, DownloadOutcome::cancelled);
  ASSERT_EQ(report.results.size(), 1u);
  // The job still gets its entry in results, marked as not attempted rather than failed, so
  // results stay in step with the jobs.
  EXPECT_EQ(report.results[0].status, PictureStatus::not_attempted);
  EXPECT_TRUE(files_under(dir.path).empty());
}
