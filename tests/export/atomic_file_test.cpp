// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "export/atomic_file.hpp"
#include "export/exporters.hpp"
#include "export_fixtures.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#include <csignal>
#endif

using namespace tessaly;
using namespace tessaly::test;
namespace fs = std::filesystem;

// Checks that a file is replaced as a whole or not at all. New content goes to a hidden temporary
// file in the target's directory, which then takes the target's name; when the writer fails, the
// old file stays as it was. The later tests cover what can interrupt this: a write cut off by a
// size limit, a removal of pending temporary files in mid-write, and old temporary files left in a
// directory.
TEST(AtomicFile, WritesAndReplacesExactBytes) {
  ScratchDir dir;
  const fs::path target = dir.path() / "out.txt";
  // The length of 9 is given because the text holds a zero byte. The CR LF pair must also arrive
  // unchanged.
  write_file_atomically(target, std::string("first\r\n\0x", 9));
  EXPECT_EQ(read_file(target), std::string("first\r\n\0x", 9));
  write_file_atomically(target, "");
  EXPECT_EQ(read_file(target), "");
  // No temporary file may be left beside the target after success.
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(AtomicFile, TemporaryFileSitsBesideTheTargetAndIsUnique) {
  const fs::path target = fs::path("some") / "dir" / "10001_说说列表_data.json";
  // The directory some/dir need not exist, as this works out a name. Staying in the same directory
  // matters because a rename is atomic only within one file system.
  const fs::path a = temp_path_beside(target);
  const fs::path b = temp_path_beside(target);
  EXPECT_EQ(a.parent_path(), target.parent_path());
  EXPECT_NE(a, b);
  EXPECT_NE(a, target);
  EXPECT_EQ(a.filename().string().front(), '.');
}

TEST(AtomicFile, AWriterThatFailsMidwayKeepsTheOldFile) {
  ScratchDir dir;
  const fs::path target = dir.path() / "out.json";
  write_file(target, "old content");
  EXPECT_THROW(replace_file_atomically(target,
                                       [](const fs::path& temp) {
                                         // Leaves a half-written temporary file behind the
                                         // exception, so the test covers the cleanup as well as
                                         // the old content.
                                         write_file(temp, "half of the new con");
                                         throw std::runtime_error("disk full");
                                       }),
               std::runtime_error);
  EXPECT_EQ(read_file(target), "old content");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"out.json"});
}

TEST(AtomicFile, AWriterThatMakesNoFileFails) {
  ScratchDir dir;
  const fs::path target = dir.path() / "out.json";
  write_file(target, "old content");
  // The writer returns normally but creates nothing, so the failure comes from the missing
  // temporary file and is a FileWriteError.
  EXPECT_THROW(replace_file_atomically(target, [](const fs::path&) {}), FileWriteError);
  EXPECT_EQ(read_file(target), "old content");
}

TEST(AtomicFile, MissingDirectoryNamesThePath) {
  ScratchDir dir;
  const fs::path target = dir.path() / "gone" / "out.json";
  // Caught by hand because the message is checked too: it must begin with the full target path,
  // and what follows the colon is left open.
  try {
    write_file_atomically(target, "x");
    FAIL() << "no error";
  } catch (const FileWriteError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("无法写入文件 " + target.string() + ": ", 0), 0u) << e.what();
  }
}

#ifndef _WIN32
namespace {

// Runs in the child: the process may not make files larger than 4 KiB, so the
// export's write stops part-way with "File too large".
[[noreturn]] void export_beyond_the_file_size_limit(const std::string& save_path, const fs::path& target) {
  // By default SIGXFSZ ends the process at the limit. Ignored, it lets the write fail with an
  // error that the export can report.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  const Endpoints e = fixture_endpoints();
  const auto users = fixture_users(e);
  std::vector<MessagePtr> many;
  // Repeats the fixture messages 200 times to take the JSON well past 4096 bytes.
  for (int i = 0; i < 200; ++i) {
    for (const auto& m : fixture_messages(users)) many.push_back(m);
  }
  StatusLog log;
  const bool written = export_json(many, ExportContext{"说说列表", save_path, "10001", e, log});
  const LogEntry last = log.last();
  // All of it must hold at once: the export reports failure, the last entry is an error naming the
  // target, the old content is intact, and no temporary file is left beside it.
  const bool ok = !written && last.type == "ERROR" &&
                  last.message.rfind("无法写入文件 " + target.string() + ": ", 0) == 0 &&
                  read_file(target) == "[]" && files_in(save_path).size() == 1;
  if (!ok) std::fprintf(stderr, "got [%s] %s\n", last.type.c_str(), last.message.c_str());
  // The exit status is the child's answer to the parent, which expects 0. _Exit leaves at once,
  // without running exit handlers or destructors.
  std::_Exit(ok ? 0 : 1);
}

}  // namespace

TEST(AtomicFileDeathTest, ExportThatRunsOutOfSpaceKeepsTheOldFile) {
  // The threadsafe style starts the test program again for the child and does not rely on a bare
  // fork, which is risky once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  fs::create_directories(dir.path() / "10001");
  const std::string save_path = (dir.path() / "10001").string();
  const fs::path target = fs::path(save_path) / "10001_说说列表_data.json";
  write_file(target, "[]");
  // The size limit cannot be raised again by an ordinary process, so it is set in a child and the
  // other tests keep writing freely.
  EXPECT_EXIT(export_beyond_the_file_size_limit(save_path, target), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(target), "[]");
}
#endif

// What a second Ctrl-C does in the terminal command: the temporary file of
// the export in progress is removed before the program ends.
TEST(AtomicFile, PendingTemporaryFilesCanBeRemovedFromASignalHandler) {
  ScratchDir dir;
  const fs::path target = dir.path() / "10001_说说列表_data.json";
  bool seen = false;
  const auto produce = [&](const ByteSink& put) {
    // One mebibyte, so that the write is well under way when the directory is listed.
    put(std::string(1 << 20, 'x'));
    const auto files = files_in(dir.path());
    seen = files.size() == 1 && files[0].front() == '.';
    remove_pending_temp_files();
    EXPECT_TRUE(files_in(dir.path()).empty());
    // Writing goes on after the removal, as the producer knows nothing of it.
    put("more");
  };
  // The rename then finds no temporary file: nothing published, nothing left.
  EXPECT_THROW(write_file_atomically(target, produce), FileWriteError);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST(AtomicFile, StaleTemporaryFilesOfOursAreRemovedOthersKept) {
  ScratchDir dir;
  // Two hours back is old enough to count as stale, while a file written just now is not.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(2);
  // Our temporary names are a dot, the target's name, 16 lower-case hex digits and .tmp.
  const std::vector<std::string> ours_old = {".10001_说说列表_data.xlsx.0123456789abcdef.tmp",
                                             ".x.jpg.fedcba9876543210.tmp"};
  const std::vector<std::string> kept = {
      ".10001_说说列表_data.json.0123456789abcdef.tmp",  // fresh: maybe being written now
      "10001_说说列表_data.json",                        // a real export
      ".hidden.tmp",                                     // not one of ours
      ".a.0123456789ABCDEF.tmp",                         // not our hex
  };
  for (const auto& name : ours_old) {
    write_file(dir.path() / fs::u8path(name), "stale");
    fs::last_write_time(dir.path() / fs::u8path(name), old_time);
  }
  for (const auto& name : kept) write_file(dir.path() / fs::u8path(name), "keep");
  // These two are aged as well, so that their names alone, and not their age, are what keeps them.
  fs::last_write_time(dir.path() / fs::u8path(kept[2]), old_time);
  fs::last_write_time(dir.path() / fs::u8path(kept[3]), old_time);
  EXPECT_EQ(remove_stale_temp_files(dir.path()), 2);
  auto left = files_in(dir.path());
  auto expected = kept;
  // Directory order is not fixed, so both lists are sorted before they are compared.
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  // A directory that does not exist counts as nothing to remove and is no error.
  EXPECT_EQ(remove_stale_temp_files(dir.path() / "missing"), 0);
}
