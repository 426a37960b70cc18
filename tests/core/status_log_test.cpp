// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "core/status_log.hpp"
#include "support/files.hpp"

using namespace tessaly;
namespace fs = std::filesystem;
using tessaly::test::read_file;

namespace {
// Exercises StatusLog with a clock that stands still, so whole lines can be compared as text. A
// call to log() makes an entry, hands it to the registered sinks, keeps it for last() and, with
// debug on, appends a line to the file. The tests also cover a file that cannot be opened, several
// writers at once and the removal of a sink.
DateTime fixed_now() {
  return make_datetime(2026, 12, 15, 9, 5, 7, 123456);
}

// The process id keeps test programs running at the same time apart, and remove_all clears what an
// earlier process with the same id may have left. Without that, old lines would add to the
// appended log.
fs::path fresh_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("tessaly-log-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

TEST(StatusLog, LineAndColourFollowTheLevel) {
  StatusLog log({false, "unused.txt", &fixed_now});
  std::vector<LogEntry> seen;
  log.add_sink([&](const LogEntry& e) { seen.push_back(e); });

  log.log("开始运行...", "SUCCESS");
  // Without a level the entry counts as INFO.
  log.log("hello");
  log.log("bad", "ERROR");
  log.log("trace", "DEBUG");
  // An unknown level keeps its own tag in the line but takes the blue of INFO.
  log.log("odd", "NOTICE");

  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].line, "[2026-12-15 09:05:07] - [SUCCESS] 开始运行...");
  EXPECT_EQ(seen[0].color, "green");
  EXPECT_EQ(seen[1].line, "[2026-12-15 09:05:07] - [INFO] hello");
  EXPECT_EQ(seen[1].color, "blue");
  EXPECT_EQ(seen[2].color, "red");
  EXPECT_EQ(seen[3].color, "yellow");
  EXPECT_EQ(seen[4].line, "[2026-12-15 09:05:07] - [NOTICE] odd");
  EXPECT_EQ(seen[4].color, "blue");
  EXPECT_EQ(log.last().line, seen[4].line);
}

TEST(StatusLog, DebugOffWritesNoFile) {
  const fs::path dir = fresh_dir("off");
  StatusLog log({false, dir / "log.txt", &fixed_now});
  log.log("x");
  EXPECT_FALSE(fs::exists(dir / "log.txt"));
}

TEST(StatusLog, DebugOnAppendsOneLineWithoutLevel) {
  const fs::path dir = fresh_dir("on");
  StatusLog log({true, dir / "log.txt", &fixed_now});
  log.log("第一", "SUCCESS");
  log.log("second", "ERROR");
  // The file line has the time and the message but not the level, unlike the line given to the
  // sinks.
  EXPECT_EQ(read_file(dir / "log.txt"), "[2026-12-15 09:05:07] - 第一\n[2026-12-15 09:05:07] - second\n");
}

TEST(StatusLog, UnwritableDebugFileStillUpdatesTheLine) {
  const fs::path dir = fresh_dir("bad");
  // The parent directory does not exist, so the file cannot be opened. The entry must still reach
  // the sink and last(), and the failure shows in debug_file_failed().
  StatusLog log({true, dir / "missing-dir" / "log.txt", &fixed_now});
  int calls = 0;
  log.add_sink([&](const LogEntry&) { ++calls; });
  log.log("still shown", "ERROR");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(log.last().message, "still shown");
  EXPECT_TRUE(log.debug_file_failed());
}

TEST(StatusLogThreaded, ConcurrentWritersEachReachTheSinkAndTheFile) {
  const fs::path dir = fresh_dir("threads");
  StatusLog log({true, dir / "log.txt", &fixed_now});
  // Atomic, so that the count holds even when sinks run on several threads at once.
  std::atomic<int> calls{0};
  log.add_sink([&](const LogEntry&) { ++calls; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log, t] {
      // t is captured by value because the loop goes on changing it while the threads run.
      for (int i = 0; i < 200; ++i) log.log(std::string("t").append(std::to_string(t)));
    });
  // All writers must have finished before the totals are read: 4 threads of 200 lines make 800.
  for (auto& th : threads) th.join();
  EXPECT_EQ(calls.load(), 800);
  const std::string text = read_file(dir / "log.txt");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 800);
}

TEST(StatusLog, RemovedSinkIsNotCalled) {
  StatusLog log({false, "unused.txt", &fixed_now});
  int calls = 0;
  const int id = log.add_sink([&](const LogEntry&) { ++calls; });
  log.remove_sink(id);
  log.log("x");
  EXPECT_EQ(calls, 0);
}
