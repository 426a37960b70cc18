// SPDX-License-Identifier: GPL-3.0-or-later
// A writer killed with SIGKILL at any moment leaves a consistent archive that
// lacks at most the page it was writing.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "store/sqlite_db.hpp"
#include "store_fixtures.hpp"

namespace tessaly {
namespace {

using test::ScratchDir;

constexpr int page_size = 100;

// The child: stores page after page and reports each commit with one byte.
[[noreturn]] void write_pages_forever(const std::filesystem::path& file, int report_fd, std::int64_t first) {
  try {
    Archive archive(file, ArchiveAccess::write);
    const auto harvest = archive.begin_harvest(HarvestMode::full);
    for (std::int64_t offset = first;; offset += page_size) {
      archive.store_page(harvest, test::numbered_page(offset, page_size));
      const char done = 1;
      if (::write(report_fd, &done, 1) != 1) _exit(3);
    }
  } catch (...) {
    _exit(2);
  }
}

// Reads `count` reports, waiting at most 30 s in all.
bool await_reports(int fd, int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (count > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) return false;
    char buffer[64];
    const auto n = ::read(fd, buffer, std::min<std::size_t>(sizeof buffer, std::size_t(count)));
    if (n <= 0) return false;
    count -= int(n);
  }
  return true;
}

// Counts what is left in the pipe once the writer is gone (its end closed).
int drain(int fd) {
  int total = 0;
  char buffer[256];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return total;
    total += int(n);
  }
}

std::string single_text(sql::Db& db, const std::string& query) {
  sql::Statement s(db, query);
  return s.step() ? s.text(0) : "";
}

TEST(Crash, KilledWriterLosesAtMostThePageInFlight) {
  ScratchDir dir;
  std::mt19937 random(20240601);
  std::int64_t committed = 0;  // pages reported as stored, over all rounds
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      write_pages_forever(dir.archive(), fds[1], std::int64_t(round) * 1'000'000);
    }
    ::close(fds[1]);
    const int reports = std::uniform_int_distribution<int>(1, 12)(random);
    const bool reported = await_reports(fds[0], reports);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Reports the writer sent before it died but that were not read yet.
    const int unread = drain(fds[0]);
    ::close(fds[0]);
    ASSERT_TRUE(reported) << "the writer did not report in time";
    ASSERT_TRUE(WIFSIGNALED(status));
    committed += reports + unread;

    Archive archive(dir.archive(), ArchiveAccess::write);
    sql::Db& db = archive.database();
    EXPECT_EQ(single_text(db, "PRAGMA integrity_check"), "ok");
    EXPECT_NO_THROW(db.exec("INSERT INTO item_search(item_search) VALUES ('integrity-check')"));
    const std::int64_t items = archive.item_count();
    EXPECT_EQ(items % page_size, 0) << "a page was stored in part";
    // Pages reported are kept; the one in flight may or may not be.
    EXPECT_GE(items, committed * page_size);
    EXPECT_LE(items, (committed + 1) * page_size);
    committed = items / page_size;
    EXPECT_EQ(db.scalar("SELECT count(*) FROM item_picture"), items);
    EXPECT_EQ(archive.load_feed(test::store_endpoints()).messages.size(), std::size_t(items));
  }
}

}  // namespace
}  // namespace tessaly

#endif
