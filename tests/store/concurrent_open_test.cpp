// SPDX-License-Identifier: GPL-3.0-or-later
// Readers that open the archive at the same moment: the first to open after
// the last connection closed rebuilds SQLite's log index, and the others
// must wait for it rather than fail (a view read twice in a row does this).
#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store_fixtures.hpp"

namespace tessaly {
namespace {

TEST(ArchiveThreaded, ReadersOpeningTogetherAfterTheWriterClosedAllRead) {
  test::ScratchDir dir;
  constexpr int rounds = 40;
  constexpr int readers = 4;
  std::vector<std::string> problems;
  std::mutex problems_mutex;
  for (int round = 0; round < rounds; ++round) {
    {
      Archive archive(dir.archive(), ArchiveAccess::write);
      const auto h = archive.begin_harvest(HarvestMode::first);
      archive.store_page(h, test::numbered_page(round, 1));
      archive.end_harvest(h, RunOutcome::complete, 0);
    }  // the last connection: the log and its index are gone after this
    std::latch start(readers);
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        try {
          Archive archive(dir.archive(), ArchiveAccess::read);
          if (archive.summary().items != round + 1) throw std::runtime_error("wrong count");
        } catch (const std::exception& e) {
          const std::lock_guard lock(problems_mutex);
          problems.push_back("round " + std::to_string(round) + ": " + e.what());
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  EXPECT_TRUE(problems.empty()) << problems.size() << " failed reads, the first: " << problems.front();
}

}  // namespace
}  // namespace tessaly
