// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's exit status when a module beyond the feed ends early: a
// service that stays busy gives 9 and an expired login 7, whichever module
// met it (the albums, the message board, the blogs).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "archive/run.hpp"
#include "service/board_fetch.hpp"
#include "tools/zone_sim/zone_simulator.hpp"
#include "support/archive_command.hpp"
#include "support/files.hpp"

namespace tessaly::archive {
namespace {

using namespace std::chrono_literals;

// Both the board and the blog generators get this one fixed value, so what the simulator serves
// does not depend on the clock.
constexpr long long kNewest = 1700000000;

struct Case {
  const char* name;
  const char* modules;  // --modules
  // Runs on the options that run_once has already filled in, so a case sets only what differs from
  // them.
  std::function<void(sim::SimulatorOptions&)> script;
  ExitCode code;
};

// Plays one case from start to end: simulator up, one harvest in-process, simulator down. `dir`
// has to be fresh, since the run keeps its archive below it and a second run there would find the
// first one's items.
test::CommandOutput run_once(const Case& c, const test::TempDir& dir) {
  sim::SimulatorOptions o;
  o.feed.size = 20;
  o.feed.flavour = sim::FeedFlavour::demo;
  o.scan_after_polls = 1;
  o.pictures.distinct_images = 2;
  // Five messages more than one page holds, so the board needs a second page. The "board busy
  // midway" case relies on this: its throttling starts at kBoardPageSize, once the first page has
  // been served.
  o.board->messages = sim::generated_board(kBoardPageSize + 5, kNewest);
  o.blogs->blogs = sim::generated_blogs(3, kNewest, 0);
  // After the defaults, so that the case wins, and before the simulator is built from `o`.
  c.script(o);
  sim::ZoneSimulator simulator(o);
  simulator.start();
  std::ofstream(dir.path / "endpoints.json", std::ios::binary) << endpoints_to_json(simulator.endpoints());
  RunOptions base;
  base.working_dir = dir.path;
  base.timeouts.poll_interval = 5ms;
  // Waits of a few milliseconds keep the cases that stay busy short, since they use up their
  // retries.
  base.timeouts.retry_backoff = {1ms, 2ms, 3ms};
  base.timeouts.module_pace = 0ms;
  base.timeouts.module_pace_max = 8ms;
  test::CommandOutput result = test::run_archive({"--endpoints", (dir.path / "endpoints.json").string(),
                                                  "--modules", c.modules, "--formats", "json", "--no-site"},
                                                 base);
  simulator.stop();
  return result;
}

TEST(ArchiveModuleExits, EveryModulesEndCountsInTheExitStatus) {
  const Case cases[] = {
      {"board busy", "feed,board", [](sim::SimulatorOptions& o) { o.board->throttle_from = 0; },
       ExitCode::service_busy},
      {"board login", "feed,board", [](sim::SimulatorOptions& o) { o.board->expire_from = 0; },
       ExitCode::login_expired},
      {"board busy midway", "feed,board",
       [](sim::SimulatorOptions& o) { o.board->throttle_from = kBoardPageSize; }, ExitCode::service_busy},
      {"blogs busy", "feed,blogs", [](sim::SimulatorOptions& o) { o.blogs->throttle_after_pages = 1; },
       ExitCode::service_busy},
      {"blogs login", "feed,blogs", [](sim::SimulatorOptions& o) { o.blogs->expire_after_pages = 1; },
       ExitCode::login_expired},
      {"albums busy", "feed,albums",
       [](sim::SimulatorOptions& o) {
         o.albums.enabled = true;
         o.albums.throttle_from = 2;
       },
       ExitCode::service_busy},
      {"albums login", "feed,albums",
       [](sim::SimulatorOptions& o) {
         o.albums.enabled = true;
         o.albums.expire_from = 2;
       },
       ExitCode::login_expired},
      // The last module's end counts after the others finished.
      {"blogs last", "feed,posts,board,blogs",
       [](sim::SimulatorOptions& o) {
         // Posts and board are left to finish, and only the blogs meet the expired login. An exit
         // status taken from the earlier modules alone would be success here.
         o.posts.count = 3;
         o.blogs->expire_after_pages = 0;
       },
       ExitCode::login_expired},
      {"all finish", "feed,board,blogs", [](sim::SimulatorOptions&) {}, ExitCode::success},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that no case resumes or updates the archive of the one before.
    const test::TempDir dir("tessaly-module-exits");
    const test::CommandOutput result = run_once(c, dir);
    EXPECT_EQ(result.code, to_int(c.code)) << result.err;
  }
}

}  // namespace
}  // namespace tessaly::archive
