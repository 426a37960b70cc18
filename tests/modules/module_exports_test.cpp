// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal run reads the board after the feed and exports it beside the
// lists; an offline run exports it from the archive alone.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "export/output_dir.hpp"
#include "support/archive_command.hpp"
#include "support/files.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace tessaly::archive {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the whole archive command against a simulator and inspects the files it leaves. SetUp()
// gives the simulator a small feed, a board and blogs, starts it and writes its endpoints to a
// JSON file, which run() hands to the command on each call. Every run works in dir_, so a second
// one in the same test builds on what the first stored; the offline export is checked that way.
// TearDown() stops the simulator before removing the directory.
class ModuleExports : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ =
        fs::temp_directory_path() / ("tessaly-mexp-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_);
    sim::SimulatorOptions o;
    o.feed.size = 30;
    o.feed.flavour = sim::FeedFlavour::demo;
    o.scan_after_polls = 1;
    o.pictures.distinct_images = 2;
    // The board checks rely on fixed numbers from this generator: 14 is private, 22 carries
    // hostile markup and 24 has a reply. Another count would also shift the indices used below.
    o.board->messages = sim::generated_board(25, 1700000000);
    o.blogs->blogs = sim::generated_blogs(4, 1700000000);
    simulator_ = std::make_unique<sim::ZoneSimulator>(std::move(o));
    simulator_->start();
    endpoints_file_ = dir_ / "endpoints.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a command reads it.
    std::ofstream(endpoints_file_, std::ios::binary) << endpoints_to_json(simulator_->endpoints());
  }
  void TearDown() override {
    simulator_->stop();
    // With an error code a failed removal does not throw out of TearDown().
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  test::CommandOutput run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--endpoints", endpoints_file_.string()});
    RunOptions base;
    base.working_dir = dir_;
    // Polling, retry and pacing waits are cut to milliseconds or nothing, so a run does not spend
    // its time waiting.
    base.timeouts.poll_interval = 5ms;
    base.timeouts.retry_backoff = {1ms, 2ms, 3ms};
    base.timeouts.module_pace = 0ms;
    return test::run_archive(args, base);
  }

  // Uses the program's own base_directory() with the working directory that run() sets, so the
  // tests need not repeat the folder layout.
  fs::path user_dir() const {
    UserDirOptions o;
    o.working_dir = dir_;
    return base_directory(o) / simulator_->options().uin;
  }

  fs::path dir_;
  fs::path endpoints_file_;
  std::unique_ptr<sim::ZoneSimulator> simulator_;
};

TEST_F(ModuleExports, BlogsAreExportedWithTheirLocalPages) {
  const test::CommandOutput first = run({"--formats", "json"});
  ASSERT_EQ(first.code, 0) << first.err;
  const fs::path file = user_dir() / (simulator_->options().uin + "_日志_data.json");
  EXPECT_NE(first.out.find(file.filename().string()), std::string::npos) << first.out;
  const auto blogs = nlohmann::json::parse(test::read_file(file));
  ASSERT_EQ(blogs.size(), 4u);
  EXPECT_EQ(blogs[0]["id"], "1004");
  EXPECT_EQ(blogs[0]["comments"].size(), 1u);
  for (const auto& blog : blogs) {
    // Stops the test before get() below, which would throw if the field were null.
    ASSERT_TRUE(blog["file"].is_string()) << blog.dump();
    // The path in the JSON is resolved against the user's directory, not the working directory.
    const std::string page = test::read_file(user_dir() / fs::path(blog["file"].get<std::string>()));
    EXPECT_NE(page.find("<!DOCTYPE html>"), std::string::npos);
  }
}

TEST_F(ModuleExports, BoardIsExportedAfterTheRunAndOffline) {
  const test::CommandOutput first = run({"--formats", "json"});
  ASSERT_EQ(first.code, 0) << first.err;
  const fs::path file = user_dir() / (simulator_->options().uin + "_留言板_data.json");
  EXPECT_NE(first.out.find(file.filename().string()), std::string::npos) << first.out;
  const auto board = nlohmann::json::parse(test::read_file(file));
  ASSERT_EQ(board.size(), 25u);
  EXPECT_EQ(board[0]["id"], "25");
  EXPECT_EQ(board[0]["content"], "第 25 条留言\n第二行[表情e100]");
  // The newest message comes first, so number n stands at index 25 - n: 14 at 11, and 24 at 1.
  EXPECT_EQ(board[11]["id"], "14");
  EXPECT_EQ(board[11]["private"], true);
  EXPECT_EQ(board[1]["replies"].size(), 1u);  // number 24
  // Only json was asked for, yet the board's Markdown file is expected as well.
  const std::string markdown = test::read_file(user_dir() / (simulator_->options().uin + "_留言板_data.md"));
  EXPECT_NE(markdown.find("## 小林（20000）\n\n**时间**: "), std::string::npos) << markdown.substr(0, 400);
  // Two spaces before a line end are Markdown's hard line break, and the backslashes keep the
  // brackets from being read as link syntax.
  EXPECT_NE(markdown.find("第 25 条留言  \n第二行\\[表情e100\\]  \n"), std::string::npos);
  EXPECT_NE(markdown.find(" · **悄悄话**"), std::string::npos);
  EXPECT_NE(markdown.find("> **回复** 测试用户（123456789）"), std::string::npos);
  // Number 22 carries hostile markup: in Markdown it is text.
  EXPECT_EQ(markdown.find("<script"), std::string::npos);
  EXPECT_EQ(markdown.find("\x1b"), std::string::npos);
  // If the first run's file stayed, the comparison below could pass on it without any offline
  // export.
  fs::remove(file);
  const test::CommandOutput offline = run({"--offline", "--formats", "json"});
  ASSERT_EQ(offline.code, 0) << offline.err;
  EXPECT_EQ(nlohmann::json::parse(test::read_file(file)), board);
}

TEST_F(ModuleExports, BoardIsAlsoAnInertPageAndAWorkbook) {
  const test::CommandOutput run_output = run({"--formats", "json"});
  ASSERT_EQ(run_output.code, 0) << run_output.err;
  // The stem ends with the dot, so only the extension is appended below.
  const std::string stem = (user_dir() / (simulator_->options().uin + "_留言板_data.")).string();
  const std::string page = test::read_file(stem + "html");
  EXPECT_NE(page.find("<h1>留言板</h1>"), std::string::npos);
  EXPECT_NE(page.find("第 25 条留言<br>第二行[表情e100]"), std::string::npos) << page.substr(0, 600);
  EXPECT_NE(page.find("<span class=\"private\">悄悄话</span>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"reply\">回复 <b>测试用户</b>（123456789）"), std::string::npos);
  // Number 22 carries hostile markup: on the page it is text.
  for (const char* inert : {"<script", "onerror=", "<iframe", "\x1b"})
    EXPECT_EQ(page.find(inert), std::string::npos) << inert;

  const fs::path book = stem + "xlsx";
  EXPECT_NE(test::unzip_member(book, "xl/workbook.xml").find("name=\"留言板\""), std::string::npos);
  // An xlsx file is a ZIP archive; the cell texts are looked up in its shared string table, not in
  // a sheet.
  const std::string strings = test::unzip_member(book, "xl/sharedStrings.xml");
  EXPECT_NE(strings.find("第 25 条留言"), std::string::npos);
  EXPECT_NE(strings.find("回复"), std::string::npos);
}

}  // namespace
}  // namespace tessaly::archive
