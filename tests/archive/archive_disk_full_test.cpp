// SPDX-License-Identifier: GPL-3.0-or-later
// A harvest that meets a file size limit (ulimit -f) stops with a message and
// its own status, not killed by SIGXFSZ; once the limit is gone the next run
// uses the archive as it is, and --offline and --search read it. POSIX only
// (fork, exec, setrlimit).
#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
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

struct ChildEnd {
  bool exited = false;
  int code = -1;    // the exit status when exited
  int signal = 0;   // the signal that ended it otherwise
  std::string err;  // its stderr
};

// Runs tessaly-archive with `args` in `dir`, its files limited to
// `file_limit` bytes when given. The signal is left at its default in the
// child: the program itself must keep SIGXFSZ from ending it.
ChildEnd run_child(const fs::path& dir, const std::vector<std::string>& args,
                   std::optional<rlim_t> file_limit) {
  const std::string program = TESSALY_ARCHIVE_EXE;
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // stderr goes beside the directory, so that the limit does not cut it.
  const fs::path err_file = dir.parent_path() / (dir.filename().string() + "-stderr.txt");
  const std::string err_name = err_file.string();
  const std::string work = dir.string();
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(work.c_str()) != 0) _exit(120);
    if (file_limit) {
      const rlimit limit{*file_limit, *file_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
    }
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildEnd end;
  end.exited = WIFEXITED(status);
  end.code = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  end.err = read_file(err_file);
  fs::remove(err_file);
  return end;
}

TEST(DiskFull, ArchiveIsUsedNormallyOnceThereIsSpaceAgain) {
  sim::SimulatorOptions options;
  options.feed.size = 900;
  options.feed.flavour = sim::FeedFlavour::demo;
  options.pictures.distinct_images = 4;  // the picture download stays short
  options.scan_after_polls = 1;
  sim::ZoneSimulator simulator(options);
  simulator.start();
  test::TempDir scratch("tessaly-disk-full");
  const fs::path dir = scratch.path / "work";
  fs::create_directories(dir);
  const fs::path endpoints = dir / "endpoints.json";
  std::ofstream(endpoints, std::ios::binary) << endpoints_to_json(simulator.endpoints());
  UserDirOptions dir_options;
  dir_options.working_dir = dir;
  const fs::path archive_file = Archive::file_in(base_directory(dir_options) / options.uin);
  const std::vector<std::string> harvest = {"--endpoints", endpoints.string(), "--formats", "json",
                                            "--no-site"};

  // Far below what the whole feed needs: the archive fills up midway.
  const ChildEnd full = run_child(dir, harvest, 700 * 1024);
  ASSERT_TRUE(full.exited) << "ended by signal " << full.signal << "\n" << full.err;
  EXPECT_EQ(full.code, 6) << full.err;
  EXPECT_NE(full.err.find("磁盘已满"), std::string::npos) << full.err;
  ASSERT_TRUE(fs::exists(archive_file));

  const ChildEnd again = run_child(dir, harvest, std::nullopt);
  ASSERT_TRUE(again.exited) << again.err;
  EXPECT_EQ(again.code, 0) << again.err;
  simulator.stop();
  EXPECT_EQ(integrity_of(archive_file), "ok");
  {
    Archive archive(archive_file, ArchiveAccess::read);
    EXPECT_EQ(archive.item_count(), 900);
    EXPECT_FALSE(archive.open_cycle().has_value());
  }
  const ChildEnd offline = run_child(dir, {"--offline", "--formats", "json", "--no-site"}, std::nullopt);
  EXPECT_EQ(offline.code, 0) << offline.err;
  const ChildEnd search = run_child(dir, {"--offline", "--search", "的"}, std::nullopt);
  EXPECT_EQ(search.code, 0) << search.err;
}

}  // namespace
}  // namespace tessaly::archive

#endif  // _WIN32
