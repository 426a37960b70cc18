// SPDX-License-Identifier: GPL-3.0-or-later
// A harvest whose process is killed (SIGKILL) at random points, run again
// until it finishes: every item ends up in the archive exactly once and the
// database is intact. POSIX only (fork, exec, kill).
#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "export/output_dir.hpp"
#include "store/archive.hpp"
#include "tools/zone_sim/zone_simulator.hpp"
#include "support/files.hpp"
#include "support/sqlite_check.hpp"

namespace tessaly::archive {
namespace {

namespace fs = std::filesystem;
using test::integrity_of;
using test::read_file;
using namespace std::chrono_literals;

// Starts the archive program as a child process and kills it while it reads from a simulator that
// lives in the test process. The simulator's request handler counts the feed requests and sends
// SIGKILL when the count reaches kill_at, while the test thread waits in run_child. child_ is
// shared between those threads and holds the process to kill, or -1 when there is none. After four
// such rounds an undisturbed run must finish the job.
class KilledHarvest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ =
        fs::temp_directory_path() / ("tessaly-killed-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs tessaly-archive with `args`; returns the wait status.
  int run_child(const fs::path& endpoints, const std::vector<std::string>& args) {
    const std::string program = TESSALY_ARCHIVE_EXE;
    std::vector<std::string> words = {program, "--endpoints", endpoints.string(), "--formats", "json"};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into the strings of words, which must stay unchanged until execv. All
    // strings are built before fork, because the child of a process with several threads should
    // make only simple system calls until it runs the new program.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string err_file = (dir_ / "stderr.txt").string();
    const std::string work = dir_.string();
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open("/dev/null", O_WRONLY);
      const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // _exit leaves without running the exit handlers copied from the test process. The codes
      // tell the causes apart: 120 for the set-up, 121 for a program that could not be started.
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(work.c_str()) != 0) _exit(120);
      execv(program.c_str(), argv.data());
      _exit(121);
    }
    child_ = pid;
    int status = 0;
    waitpid(pid, &status, 0);
    // Once waited for, the number may be given to another process, so it is withdrawn here.
    child_ = -1;
    return status;
  }

  fs::path dir_;
  std::atomic<pid_t> child_{-1};
};

TEST_F(KilledHarvest, EndsWithEveryItemExactlyOnceAndAnIntactDatabase) {
  sim::SimulatorOptions options;
  options.feed.size = 620;
  options.feed.flavour = sim::FeedFlavour::demo;
  options.scan_after_polls = 1;
  sim::ZoneSimulator simulator(options);
  std::atomic<int> requests{0};
  std::atomic<int> kill_at{0};
  simulator.on_feeds_request([&](const sim::RecordedRequest&) {
    // The equality holds for one request a round. The test for > 0 matters because kill with -1
    // would signal every process the user is allowed to signal.
    if (++requests == kill_at.load() && child_.load() > 0) kill(child_.load(), SIGKILL);
  });
  simulator.start();
  const fs::path endpoints = dir_ / "endpoints.json";
  std::ofstream(endpoints, std::ios::binary) << endpoints_to_json(simulator.endpoints());
  UserDirOptions dir_options;
  dir_options.working_dir = dir_;
  const fs::path archive_file = Archive::file_in(base_directory(dir_options) / options.uin);

  std::mt19937 random(std::random_device{}());
  int killed = 0;
  for (int round = 0; round < 4; ++round) {
    requests = 0;
    // The first run's count search takes about 25 probes; later runs read pages only.
    kill_at = std::uniform_int_distribution<int>(1, round == 0 ? 30 : 5)(random);
    const int status =
        run_child(endpoints, round == 0 ? std::vector<std::string>{"--full"} : std::vector<std::string>{});
    // A round may end before its request number is reached, so only a death by SIGKILL is counted;
    // one in four rounds is enough.
    killed += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    // A child killed before it created the archive leaves no file, and the check then gives an
    // empty string.
    EXPECT_EQ(integrity_of(archive_file), fs::exists(archive_file) ? "ok" : "");
  }
  EXPECT_GT(killed, 0);

  // The counter is raised before it is compared and so is at least 1; 0 switches the killing off.
  kill_at = 0;
  const int status = run_child(endpoints, {});
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << read_file(dir_ / "stderr.txt");
  ASSERT_EQ(WEXITSTATUS(status), 0) << read_file(dir_ / "stderr.txt");
  simulator.stop();

  EXPECT_EQ(integrity_of(archive_file), "ok");
  Archive archive(archive_file, ArchiveAccess::read);
  // The stored count and the loaded messages must both be 620: fewer would be lost items, more
  // would be pages stored twice after a kill. With no cycle open, the last run has finished the
  // read and not just stopped.
  EXPECT_EQ(archive.item_count(), 620);
  EXPECT_EQ(archive.load_feed(simulator.endpoints()).messages.size(), 620u);
  EXPECT_FALSE(archive.open_cycle().has_value());
}

}  // namespace
}  // namespace tessaly::archive

#endif  // _WIN32
