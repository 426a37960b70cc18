// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal run with albums: their files land in albums/<folder>/ and
// "<uin>_相册_data.json" is written after them and named on stdout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export/atomic_file.hpp"
#include "export/output_dir.hpp"
#include "support/archive_command.hpp"
#include "support/files.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the whole archive command in process against a simulator with a small feed and albums, then
// checks its exit code, its output and the account directory. The command finds the simulator
// through an endpoints file written after the simulator has started, and short waits keep the run
// quick.
TEST(ArchiveAlbums, RunSavesTheAlbumsAndExportsThem) {
  test::TempDir dir("archive-albums");
  sim::SimulatorOptions options;
  options.feed.size = 20;
  options.scan_after_polls = 1;
  options.albums.enabled = true;
  options.albums.large_album = 4;
  sim::ZoneSimulator simulator(options);
  simulator.start();
  const fs::path endpoints = dir.path / "endpoints.json";
  std::ofstream(endpoints, std::ios::binary) << endpoints_to_json(simulator.endpoints());
  archive::RunOptions run;
  run.working_dir = dir.path;
  run.timeouts.poll_interval = 5ms;
  run.timeouts.retry_backoff = {1ms, 2ms, 3ms};
  run.timeouts.module_pace = 0ms;
  const test::CommandOutput result = test::run_archive({"--endpoints", endpoints.string()}, run);
  ASSERT_EQ(result.code, 0) << result.err;

  UserDirOptions user;
  user.working_dir = dir.path;
  const fs::path account = base_directory(user) / options.uin;
  // The expected name is built by the program's own functions from the same working directory, so
  // the test does not fix the directory layout itself.
  const std::string export_name = export_file_name(path_to_utf8(account), options.uin, "相册", "json");
  const std::vector<std::string> lines = test::lines_of(result.out);
  // Needed before lines.back(), which is undefined on an empty vector.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), export_name);
  EXPECT_TRUE(fs::is_regular_file(path_from_utf8(export_name)));
  std::size_t album_files = 0;
  for (const std::string& file : test::files_under(account))
    if (file.starts_with("albums/")) ++album_files;
  EXPECT_EQ(album_files, 4u + 3u + 3u);  // the private album has none, one video has no address
  // The 10 files are the 4 + 3 + 3 counted above; progress goes to stderr, which leaves stdout to
  // the file names.
  EXPECT_NE(result.err.find("已保存 10/10 个相册文件"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tessaly
