// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl-C on the real program: SIGINT ends a harvest that waits on a hanging
// feed page, with the interrupted exit code, and leaves the account's earlier
// files as they were. POSIX only (fork, exec, kill).
#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include <gtest/gtest.h>

#include "export/atomic_file.hpp"
#include "export/output_dir.hpp"
#include "tools/zone_sim/zone_simulator.hpp"
#include "support/files.hpp"

namespace tessaly::archive {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using namespace std::chrono_literals;

// Runs the real executable against a simulated service on this machine, interrupts it while one
// feed page hangs, and checks how it ends. The fixture gives each test a scratch directory, which
// becomes the child's working directory and also holds its endpoints file and captured output. The
// simulator's callback reports through a mutex and condition variable that the hanging page was
// requested, and the signal is sent only after that. Once the child is reaped, the test checks its
// exit status, its output and the account's directory.
class ArchiveSignalThreaded : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() /
           ("tessaly-archive-signal-" + std::to_string(random()) + "-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// SIGINT (Ctrl-C) and SIGTERM both stop the run the same way; the exit
// status tells them apart.
struct SignalCase {
  int signal_number;
  int exit_code;
};

class ArchiveSignalThreadedCase : public ArchiveSignalThreaded,
                                  public ::testing::WithParamInterface<SignalCase> {};

// The codes follow the shell convention of 128 plus the signal number: SIGINT is 2, giving 130,
// and SIGTERM is 15, giving 143.
INSTANTIATE_TEST_SUITE_P(Signals, ArchiveSignalThreadedCase,
                         ::testing::Values(SignalCase{SIGINT, 130}, SignalCase{SIGTERM, 143}));

TEST_P(ArchiveSignalThreadedCase, StopsTheProgramPromptly) {
  sim::SimulatorOptions options;
  // Read in pages of 100, 250 items start at offsets 0, 100 and 200, so the stall at 100 falls in
  // the middle of the run.
  options.feed.size = 250;
  options.feed.flavour = sim::FeedFlavour::demo;
  options.scan_after_polls = 1;
  options.faults[100] = {sim::FaultKind::stall, -1, 100};
  options.stall = 30s;
  sim::ZoneSimulator simulator(options);

  std::mutex mutex;
  std::condition_variable stalled;
  // The flag keeps the news: if the request arrives before this thread starts to wait, the
  // predicate still sees it and no wakeup is lost.
  bool page_requested = false;
  simulator.on_feeds_request([&](const sim::RecordedRequest& request) {
    if (request.query_value("offset") == "100" && request.query_value("count") == "100") {
      std::lock_guard lock(mutex);
      page_requested = true;
      stalled.notify_all();
    }
  });
  simulator.start();

  const fs::path endpoints = dir_ / "endpoints.json";
  // The temporary stream is destroyed at the end of the statement, so the file is complete and
  // closed before the child opens it.
  std::ofstream(endpoints, std::ios::binary) << endpoints_to_json(simulator.endpoints());
  UserDirOptions dir_options;
  dir_options.working_dir = dir_;
  const fs::path user_dir = base_directory(dir_options) / options.uin;
  fs::create_directories(user_dir);
  const fs::path earlier =
      path_from_utf8(export_file_name(path_to_utf8(user_dir), options.uin, "说说列表", "json"));
  std::ofstream(earlier, std::ios::binary) << "earlier complete export";

  // Everything the child needs is prepared before fork().
  const std::string program = TESSALY_ARCHIVE_EXE;
  const std::string endpoints_arg = endpoints.string();
  const std::string out_file = (dir_ / "stdout.txt").string();
  const std::string err_file = (dir_ / "stderr.txt").string();
  const std::string work = dir_.string();
  // The pointers refer to the local strings above, which must outlive execv. The trailing nullptr
  // is how execv finds the end of the list.
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--endpoints"),
                        const_cast<char*>(endpoints_arg.c_str()), nullptr};

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  // Only the forking thread exists in the child, so a lock held by another thread would never be
  // released. Up to execv the child therefore makes plain system calls only, and it leaves with
  // _exit so that the parent's exit handlers and buffers are not run twice. Codes 120 and 121 tell
  // failed setup from failed exec.
  if (child == 0) {
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(work.c_str()) != 0) _exit(120);
    execv(program.c_str(), argv);
    _exit(121);
  }

  {
    std::unique_lock lock(mutex);
    const bool reached = stalled.wait_for(lock, 30s, [&] { return page_requested; });
    // The ASSERT below returns from the test at once, so the child is killed first or it would
    // keep running.
    if (!reached) kill(child, SIGKILL);
    ASSERT_TRUE(reached) << read_file(err_file);
  }
  // The clock covers the signal and the whole shutdown up to waitpid. The limit of 15 s is half
  // the 30 s stall, so waiting for the answer would fail.
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(child, GetParam().signal_number), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Long before the hanging answer would have ended by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 15s);
  simulator.stop();

  // A program killed by the signal's default action fails here. The exit code below has a meaning
  // only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), GetParam().exit_code) << read_file(err_file);
  EXPECT_EQ(read_file(out_file), "");
  EXPECT_NE(read_file(err_file).find("tessaly-archive: interrupted"), std::string::npos);
  EXPECT_EQ(read_file(earlier), "earlier complete export");
  // Beside the archive (which keeps the pages read), only the earlier file.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(user_dir)) {
    if (entry.path().filename().string().rfind("archive.sqlite", 0) != 0) files.push_back(entry.path());
  }
  EXPECT_EQ(files, std::vector<fs::path>{earlier});
}

}  // namespace
}  // namespace tessaly::archive

#endif  // _WIN32
