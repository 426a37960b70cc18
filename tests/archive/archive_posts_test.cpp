// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal run with the 说说 module: the list "说说全文" in every
// format, and the exit statuses of a busy service and an expired login.
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "archive/run.hpp"
#include "export/output_dir.hpp"
#include "tools/zone_sim/zone_simulator.hpp"
#include "support/archive_command.hpp"
#include "support/files.hpp"

namespace tessaly::archive {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// start() has to come before run(), user_dir() and list_file(), since it creates the simulator and
// the endpoints.json they depend on.
class ArchivePosts : public ::testing::Test {
 protected:
  // Can be called again within one test: a new simulator takes the place of the old one and
  // endpoints.json is rewritten for it. The temporary stream closes at the end of its statement,
  // so the file is complete before run() passes its path on.
  void start(sim::PostsOptions posts = {}) {
    sim::SimulatorOptions o;
    o.feed.size = 60;
    o.feed.flavour = sim::FeedFlavour::demo;
    o.scan_after_polls = 1;
    o.pictures.distinct_images = 4;
    o.posts = posts;
    simulator_ = std::make_unique<sim::ZoneSimulator>(o);
    simulator_->start();
    std::ofstream(dir_.path / "endpoints.json", std::ios::binary)
        << endpoints_to_json(simulator_->endpoints());
  }
  void TearDown() override {
    if (simulator_) simulator_->stop();
  }

  test::CommandOutput run(std::vector<std::string> args = {}) {
    // Goes in front of the test's own arguments, so a test lists only what it adds.
    args.insert(args.begin(), {"--endpoints", (dir_.path / "endpoints.json").string()});
    RunOptions base;
    base.working_dir = dir_.path;
    // Waits of a few milliseconds, so that polling and retries don't slow the test.
    base.timeouts.poll_interval = 5ms;
    base.timeouts.retry_backoff = {1ms, 2ms, 3ms};
    base.timeouts.module_pace = 0ms;
    base.timeouts.module_pace_max = 8ms;
    return test::run_archive(args, base);
  }

  fs::path user_dir() const {
    UserDirOptions o;
    o.working_dir = dir_.path;
    return base_directory(o) / simulator_->options().uin;
  }

  // The name is spelled out by hand, so a change of the exported file name shows up here as a
  // failure. For "md" it ends in "_说说全文_data.md".
  fs::path list_file(const std::string& extension) const {
    return user_dir() / (simulator_->options().uin + "_说说全文_data." + extension);
  }

  // Declared before simulator_, so the directory outlives the simulator when the members are
  // destroyed.
  test::TempDir dir_{"tessaly-archive-posts"};
  std::unique_ptr<sim::ZoneSimulator> simulator_;
};

TEST_F(ArchivePosts, TheWholePostsListInEveryFormat) {
  start();
  const test::CommandOutput result = run();
  ASSERT_EQ(result.code, 0) << result.err;
  for (const char* extension : {"json", "md", "html", "xlsx"}) {
    EXPECT_TRUE(fs::is_regular_file(list_file(extension))) << extension;
    EXPECT_NE(result.out.find(list_file(extension).filename().string()), std::string::npos) << extension;
  }
  const auto posts = nlohmann::json::parse(test::read_file(list_file("json")));
  ASSERT_EQ(posts.size(), simulator_->options().posts.count);
  // Summed over all posts, since a single post may have no pictures or replies; only the totals
  // have to be above zero.
  std::size_t local = 0, replies = 0;
  for (const auto& post : posts) {
    ASSERT_TRUE(post.contains("id") && post.contains("time") && post.contains("text"));
    for (const auto& picture : post["pictures"]) local += picture["local"].is_string() ? 1 : 0;
    for (const auto& comment : post["comments"]) replies += comment["replies"].size();
  }
  EXPECT_GT(local, 0u);  // the pictures' local files
  EXPECT_GT(replies, 0u);
  const std::string markdown = test::read_file(list_file("md"));
  EXPECT_NE(markdown.find("（全文完）"), std::string::npos);
  const std::string html = test::read_file(list_file("html"));
  EXPECT_NE(html.find("&lt;b&gt;不是标签&lt;/b&gt;"), std::string::npos);  // escaped, never markup
  EXPECT_EQ(html.find("<b>不是标签"), std::string::npos);
  const std::string workbook = test::unzip_member(list_file("xlsx"), "xl/workbook.xml");
  EXPECT_NE(workbook.find("name=\"说说\""), std::string::npos);
  EXPECT_NE(workbook.find("name=\"评论\""), std::string::npos);
}

TEST_F(ArchivePosts, FeedOnlyWritesNoPostsList) {
  start();
  ASSERT_EQ(run({"--modules", "feed"}).code, 0);
  EXPECT_FALSE(fs::exists(list_file("json")));
  // Beyond the absent file, no request may have gone to the posts service at all.
  EXPECT_EQ(simulator_->requests_to("/proxy/domain/taotao.qq.com").size(), 0u);
}

TEST_F(ArchivePosts, ExitStatusesOfTheModule) {
  struct Case {
    sim::PostsOptions posts;
    ExitCode code;
  } cases[2];
  cases[0].posts.throttle_from_request = 1;
  cases[0].posts.throttle_refusals = -1;
  cases[0].code = ExitCode::service_busy;
  cases[1].posts.expire_from_request = 1;
  cases[1].code = ExitCode::login_expired;
  // The check of the exit status doesn't abort, so a wrong first status still leaves the second
  // case to run. start() makes a fresh simulator for each case, so the throttling of the first
  // doesn't carry over into the second.
  for (const Case& c : cases) {
    SCOPED_TRACE(to_int(c.code));
    start(c.posts);
    const test::CommandOutput result = run({"--formats", "json", "--no-site"});
    EXPECT_EQ(result.code, to_int(c.code)) << result.err;
    simulator_->stop();
  }
}

}  // namespace
}  // namespace tessaly::archive
