// SPDX-License-Identifier: GPL-3.0-or-later
// An update of an unchanged archive costs one feed request after the login:
// harvests a simulated feed of 10 000 items into a fresh archive, then runs
// the update and counts the feeds requests it sent.
//
//   bench_update [items]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/status_log.hpp"
#include "sync/archive_harvest.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

using namespace tessaly;
namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Options, session, log and cancel token are built anew on each call, so the second harvest
// inherits nothing from the first but the archive and the simulator's state. Nothing cancels the
// token.
ArchiveHarvestReport harvest(Archive& archive, const sim::ZoneSimulator& simulator, HarvestMode mode) {
  ServiceOptions options;
  options.endpoints = simulator.endpoints();
  LoginSession session;
  // The p_skey and both uin cookies are read from the simulator, so the session carries the values
  // of the account it simulates.
  session.set_user_cookies({{"p_skey", simulator.p_skey()},
                            {"uin", simulator.uin_cookie()},
                            {"skey", "@unused"},
                            {"p_uin", simulator.uin_cookie()}});
  StatusLog log;
  HarvestObserver observer;
  const CancelToken cancel;
  return run_archived_harvest(archive, mode, HarvestContext{options, session, log, observer, cancel});
}

}  // namespace

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 10000;
  sim::SimulatorOptions o;
  o.feed.size = static_cast<std::size_t>(items);
  o.feed.flavour = sim::FeedFlavour::demo;
  sim::ZoneSimulator simulator(o);
  simulator.start();
  // The process id in the name keeps two runs at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("tessaly-bench-update-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  int status = 0;
  {
    // The inner block ends the archive's life before remove_all deletes the directory its file
    // lies in.
    Archive archive(Archive::file_in(dir), ArchiveAccess::write);
    auto start = std::chrono::steady_clock::now();
    const auto first = harvest(archive, simulator, next_mode(archive, false));
    std::printf("first harvest of %d items: %.2f s, %lld new, %zu feeds requests\n", items,
                seconds_since(start), first.new_items, simulator.feeds_request_count());
    // Without this the count read below would still hold the first harvest's requests.
    simulator.clear_requests();
    start = std::chrono::steady_clock::now();
    const auto update = harvest(archive, simulator, next_mode(archive, false));
    const std::size_t requests = simulator.feeds_request_count();
    std::printf("update of the unchanged %lld-item archive: %zu feeds request(s), %lld new, %.3f s\n",
                static_cast<long long>(archive.item_count()), requests, update.new_items,
                seconds_since(start));
    // Exit status 0 needs exactly one feeds request and no new item; two requests, or one item
    // harvested again, give 1. The printed times don't affect it.
    status = requests == 1 && update.new_items == 0 ? 0 : 1;
  }
  simulator.stop();
  fs::remove_all(dir);
  return status;
}
