// SPDX-License-Identifier: GPL-3.0-or-later
// The command's answers that need no service: help, version, bad arguments
// and bad endpoints files.
#include <atomic>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "archive/run.hpp"
#include "support/archive_command.hpp"
#include "tessaly_version.hpp"

namespace tessaly::archive {
namespace {

namespace fs = std::filesystem;

using test::CommandOutput;

// Runs the command inside the test process and checks its exit code, stdout and stderr separately.
// The tests call one helper, which builds fresh options around the fixture's scratch directory, so
// no setting carries over from one run to the next. The fixture can also write small files there,
// which the last test passes in as endpoints files. What the directory holds afterwards shows
// whether a refused command went any further.
CommandOutput run(const std::vector<std::string>& args, const fs::path& working_dir) {
  RunOptions base;
  base.working_dir = working_dir;
  // Nothing here may reach the network: point every address at a closed port.
  base.endpoints = parse_endpoints_json(
      R"({"login_host": "https://127.0.0.1:9", "check_sig_host": "https://127.0.0.1:9",
          "mobile_proxy_host": "https://127.0.0.1:9", "profile_host": "https://127.0.0.1:9"})",
      default_endpoints());
  return test::run_archive(args, base);
}

class ArchiveCommandUsage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tessaly_archive_usage_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The name is built from the seed and the test name, so a run that was cut short may have left
    // the same directory behind. It is cleared first, because later checks depend on what it
    // contains.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path file = dir_ / name;
    // The stream is a temporary, so the file is flushed and closed before the path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  fs::path dir_;
};

TEST_F(ArchiveCommandUsage, HelpAndVersionGoToStdout) {
  const auto help = run({"--help"}, dir_);
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, help_text());
  // Help that was asked for is a result, not an error, so stderr must stay empty and the text can
  // be piped.
  EXPECT_EQ(help.err, "");

  const auto version = run({"--version"}, dir_);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, std::string("tessaly-archive ") + kVersion + "\n");
  EXPECT_EQ(version.err, "");
}

TEST_F(ArchiveCommandUsage, BadArgumentsGiveTheUsageOnStderr) {
  // The last row puts a bad option after a good one: one mistake refuses the whole line.
  const std::vector<std::vector<std::string>> cases = {
      {"--verbose"}, {"--formats", "pdf"}, {"--endpoints"}, {"extra"}, {"--formats", "json", "-x"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto result = run(args, dir_);
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("tessaly-archive: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(usage_line()), std::string::npos) << result.err;
  }
  // Checked once after the loop, so a file left by any of the refused runs would fail it.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ArchiveCommandUsage, BadEndpointsFilesGiveTheUsageCode) {
  struct Case {
    const char* name;
    std::string content;  // empty: the file does not exist
    const char* says;
  };
  // Each row fails for a different reason: no such file, broken syntax, a misspelt key, a value of
  // the wrong type, and an array where an object is expected. The last column must appear in the
  // message, so the user learns which file, key or type is at fault.
  const Case cases[] = {
      {"missing.json", "", "missing.json"},
      {"broken.json", "{\"login_host\": ", "not valid JSON"},
      {"unknown.json", R"({"login_hots": "https://127.0.0.1:1"})", "login_hots"},
      {"number.json", R"({"login_host": 443})", "login_host"},
      {"array.json", R"(["https://127.0.0.1:1"])", "object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = c.content.empty() ? dir_ / c.name : write(c.name, c.content);
    const auto result = run({"--endpoints", file.string()}, dir_);
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("bad endpoints file"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(usage_line()), std::string::npos);
    // The directory holds the endpoints file itself, so emptiness cannot be tested. A missing
    // qr.png shows that no login code was saved.
    EXPECT_FALSE(fs::exists(dir_ / "qr.png"));
  }
}

}  // namespace
}  // namespace tessaly::archive
