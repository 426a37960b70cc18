// SPDX-License-Identifier: GPL-3.0-or-later
// The blogs module against the simulator: the first read with bodies,
// comments, pictures on disk and a page per blog; an update that fetches
// only the new blog and the comments whose count changed; a resume after
// throttling; hostile bodies that come out inert.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "modules/module_fixture.hpp"
#include "store/blog_state.hpp"
#include "support/files.hpp"
#include "sync/blogs_module.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
constexpr long long kNewest = 1700000000;

class BlogsModuleTest : public test::ModuleFixture {
 protected:
  void start_with(std::size_t count, std::size_t pictures = 2) {
    sim::SimulatorOptions options;
    options.blogs->blogs = sim::generated_blogs(count, kNewest, pictures);
    blogs_ = options.blogs;
    start(std::move(options));
  }

  std::vector<blog_state::Blog> stored() {
    Archive archive(Archive::file_in(dir_), ArchiveAccess::read);
    return blog_state::blogs(archive.database());
  }

  PictureSyncReport download() {
    Archive archive(Archive::file_in(dir_), ArchiveAccess::write);
    // The run leaves the folder to the module: it saves beside the archive.
    return module_.download_media(archive, test::quick_download_options({}), log_.log(), {}, cancel_);
  }

  void reset_counts() {
    const std::lock_guard lock(blogs_->mutex);
    blogs_->list_requests = blogs_->page_requests = blogs_->comment_requests = 0;
  }

  BlogsModule module_;
  std::shared_ptr<sim::BlogScript> blogs_;
};

TEST_F(BlogsModuleTest, FirstReadKeepsBodiesCommentsAndPicturesOnDisk) {
  start_with(6);
  const ModuleReport report = read(module_);
  EXPECT_EQ(last_mode_, HarvestMode::first);
  EXPECT_EQ(report.outcome, RunOutcome::complete) << testing::PrintToString(log_.messages());
  EXPECT_EQ(report.summary.messages, 6);
  {
    const std::lock_guard lock(blogs_->mutex);
    EXPECT_EQ(blogs_->refused, 0u);
    EXPECT_EQ(blogs_->page_requests, 6u);
    EXPECT_EQ(blogs_->comment_requests, 3u);  // blogs 2, 4, 6 have one each
  }
  const auto blogs = stored();
  ASSERT_EQ(blogs.size(), 6u);
  EXPECT_EQ(blogs[0].summary.id, "1006");
  EXPECT_EQ(blogs[0].summary.category, "随笔");
  ASSERT_EQ(blogs[0].comments.size(), 1u);
  EXPECT_EQ(blogs[0].comments[0].text, "写得真好[表情e100]");

  const PictureSyncReport pictures = download();
  EXPECT_EQ(pictures.total, 13u);  // blog 4 also names one nobody serves
  EXPECT_EQ(pictures.saved, 12u);
  EXPECT_EQ(pictures.failed, 1u);
  const auto written = stored();
  for (const auto& blog : written) {
    ASSERT_FALSE(blog.file.empty()) << blog.summary.id;
    const std::string page = test::read_file(dir_ / fs::path(blog.file));
    EXPECT_EQ(page.find(simulator_->origin()), std::string::npos) << blog.file;
    EXPECT_NE(page.find("src=\"" + blog.summary.id + "/"), std::string::npos) << blog.file;
    EXPECT_TRUE(fs::is_directory(dir_ / "blogs" / blog.summary.id));
  }
  // Blog 4: a title with reserved characters, a hostile body.
  const auto hostile =
      std::find_if(written.begin(), written.end(), [](const auto& b) { return b.summary.id == "1004"; });
  ASSERT_NE(hostile, written.end());
  EXPECT_EQ(fs::path(hostile->file).filename().string().find_first_of("<>:\"/\\|?*"), std::string::npos);
  const std::string page = test::read_file(dir_ / fs::path(hostile->file));
  for (const char* bad :
       {"<script", "evil.example", "127.0.0.1", "javascript:", "onclick", "<iframe", "url("})
    EXPECT_EQ(page.find(bad), std::string::npos) << bad;
  EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
}

// Every fourth blog names a picture on a closed loopback port: the host is
// given up after its first picture's failed connections, so the others fail
// at once instead of each waiting through the retries.
TEST_F(BlogsModuleTest, PicturesOfAHostThatRefusesConnectionsAreGivenUpTogether) {
  start_with(16, 1);
  read(module_);
  Archive archive(Archive::file_in(dir_), ArchiveAccess::write);
  PictureDownloadOptions options = test::quick_download_options({});
  options.connections = 1;  // one picture at a time, so the order is fixed
  const PictureSyncReport pictures = module_.download_media(archive, options, log_.log(), {}, cancel_);
  EXPECT_EQ(pictures.saved, 16u);
  EXPECT_EQ(pictures.failed, 4u);
  const auto given_up = log_.messages("ERROR");
  ASSERT_EQ(std::count_if(given_up.begin(), given_up.end(),
                          [](const std::string& m) { return m.find("127.0.0.1:9") != std::string::npos; }),
            1);
  EXPECT_TRUE(log_.any_contains("无法连接，本次跳过它的其余图片"));
}

TEST_F(BlogsModuleTest, UpdateFetchesNewBlogsAndChangedCommentsOnly) {
  start_with(4);
  read(module_);
  {
    const std::lock_guard lock(blogs_->mutex);
    blogs_->blogs.insert(blogs_->blogs.begin(), sim::generated_blogs(1, kNewest + 86400, 1, 5).front());
    blogs_->blogs[2].comments.push_back({"20003", "木木", "新评论", kNewest});  // blog 3
  }
  reset_counts();
  const ModuleReport report = read(module_);
  EXPECT_EQ(last_mode_, HarvestMode::update);
  EXPECT_EQ(report.outcome, RunOutcome::complete);
  {
    const std::lock_guard lock(blogs_->mutex);
    EXPECT_EQ(blogs_->page_requests, 1u);     // the new blog only
    EXPECT_EQ(blogs_->comment_requests, 1u);  // blog 3, whose count changed (blog 5 has none)
  }
  const auto blogs = stored();
  ASSERT_EQ(blogs.size(), 5u);
  EXPECT_EQ(blogs[0].summary.id, "1005");
  ASSERT_EQ(blogs[2].comments.size(), 1u);
  EXPECT_EQ(blogs[2].comments[0].nickname, "木木");
}

TEST_F(BlogsModuleTest, ThrottledReadLeavesTheRestPendingForTheNextRead) {
  start_with(8, 0);
  {
    const std::lock_guard lock(blogs_->mutex);
    blogs_->throttle_after_pages = 3;
  }
  const ModuleReport stopped = read(module_);
  EXPECT_EQ(stopped.outcome, RunOutcome::throttled);
  EXPECT_EQ(stopped.summary.messages, 3);
  {
    const std::lock_guard lock(blogs_->mutex);
    blogs_->throttle_after_pages.reset();
  }
  reset_counts();
  const ModuleReport resumed = read(module_);
  EXPECT_EQ(last_mode_, HarvestMode::resume);
  EXPECT_EQ(resumed.outcome, RunOutcome::complete);
  EXPECT_EQ(resumed.summary.messages, 5);
  const auto blogs = stored();
  EXPECT_TRUE(std::all_of(blogs.begin(), blogs.end(), [](const auto& b) { return b.body_read; }));
  read(module_);
  EXPECT_EQ(last_mode_, HarvestMode::update);
}

}  // namespace
}  // namespace tessaly
