// SPDX-License-Identifier: GPL-3.0-or-later
// Harvest of a 10 000-item feed from the in-process simulator with 50 ms of
// latency per request. Prints wall time, requests made, CPU time and peak
// memory. Goals: wall time within 1.1x of requests x latency; the harvest's
// CPU time under 1 s. Then runs the same harvest storing every page in a new
// archive (as the front ends do) and prints the share of the harvest's CPU
// time that storing took. Goal: at most 10 %. Measured on the shared 2-core
// machine (load average 9-24): 39 % before schema version 3 and the page
// writer's batching, 34 % after (storing 10 000 items: 0.51 -> 0.33 s);
// callgrind counts 183 -> 161 million instructions for storing 3 000 items.
// Part of it was glibc consolidating the parser's freed blocks on the
// archive's first large allocation of each page: the front ends (and this
// bench) now turn glibc's fast bins off, so the parser pays for its own tree
// (merge_freed_blocks_at_once), which also made the harvest without storing
// cheaper (0.7-0.9 -> 0.5-0.6 s CPU). With schema version 4 on an idle
// machine: storing 10 000 items 0.09-0.13 s, 14-15 % of the harvest's CPU;
// about 40 % of it is the commit of each page writing its ~10 changed
// database pages to the WAL (the item table, its time index, item_picture,
// the harvest row, the feed segment, the database header).
//
// usage: bench_harvest [items] [latency_ms]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include "core/allocator.hpp"
#include "service/harvest.hpp"
#include "sync/archiving_observer.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace {

using namespace tessaly;
namespace fs = std::filesystem;

double thread_cpu_seconds() {
#ifdef _WIN32
  FILETIME c, e, k, u;
  GetThreadTimes(GetCurrentThread(), &c, &e, &k, &u);
  auto v = [](FILETIME f) {
    return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  };
  return static_cast<double>(v(k) + v(u)) / 1e7;
#else
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
#endif
}

double process_cpu_seconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double peak_memory_mib() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS pmc{};
  GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
  return static_cast<double>(pmc.PeakWorkingSetSize) / (1024.0 * 1024.0);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
  return static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);
#else
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
#endif
#endif
}

// Keeps what a front end would keep: every message and friend.
struct Collecting : HarvestObserver {
  std::vector<MessagePtr> messages;
  std::vector<UserPtr> friends;
  HarvestSummary summary;
  void on_batch(HarvestBatch batch) override {
    messages.insert(messages.end(), batch.messages.begin(), batch.messages.end());
    friends.insert(friends.end(), batch.friends.begin(), batch.friends.end());
  }
  void on_finished(const HarvestSummary& s) override { summary = s; }
};

// Stores every page in an archive, as the front ends do, and adds up the
// thread CPU time spent storing.
struct TimedArchiving : HarvestObserver {
  ArchivingObserver& archiving;
  double store_cpu = 0;
  explicit TimedArchiving(ArchivingObserver& a) : archiving(a) {}
  void on_message_count(long long count) override { archiving.on_message_count(count); }
  void on_batch(HarvestBatch batch) override {
    const double start = thread_cpu_seconds();
    archiving.on_batch(std::move(batch));
    store_cpu += thread_cpu_seconds() - start;
  }
  void on_finished(const HarvestSummary& s) override { archiving.on_finished(s); }
};

struct RunFigures {
  HarvestOutcome outcome = HarvestOutcome::failed;
  std::string last_line;
  std::size_t messages = 0;
  std::size_t friends = 0;
  long long requests = 0;
  long long pages = 0;
  double wall = 0;
  double cpu = 0;   // the harvest's thread
  double proc = 0;  // the whole process, simulator included
  double store_cpu = 0;
};

// One harvest of the simulator's feed; with `archive`, every page is stored.
RunFigures run_once(sim::ZoneSimulator& simulator, Archive* archive) {
  ServiceOptions options;
  options.endpoints = simulator.endpoints();
  options.trace = [](std::string_view) {};
  LoginSession session;
  session.set_user_cookies({{"p_skey", simulator.p_skey()}, {"uin", simulator.uin_cookie()}});
  StatusLog log;
  Collecting observer;
  simulator.clear_requests();
  std::optional<ArchivingObserver> archiving;
  std::optional<TimedArchiving> timed;
  std::int64_t harvest_id = 0;
  if (archive) {
    harvest_id = archive->begin_harvest(HarvestMode::first);
    archiving.emplace(*archive, harvest_id, observer);
    timed.emplace(*archiving);
  }
  HarvestObserver& first = timed ? static_cast<HarvestObserver&>(*timed) : observer;

  RunFigures f;
  const double cpu0 = thread_cpu_seconds(), proc0 = process_cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  f.outcome = run_harvest(options, session, log, first);
  if (archive) archive->end_harvest(harvest_id, RunOutcome::complete, 0);
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.cpu = thread_cpu_seconds() - cpu0;
  f.proc = process_cpu_seconds() - proc0;
  f.store_cpu = timed ? timed->store_cpu : 0;
  f.last_line = log.last().message;
  f.messages = observer.messages.size();
  f.friends = observer.friends.size();
  f.requests = static_cast<long long>(simulator.feeds_request_count());
  f.pages = observer.summary.pages + 1;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  merge_freed_blocks_at_once();  // as the front ends do
  const std::size_t items = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const long latency_ms = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 50;

  sim::SimulatorOptions so;
  so.feed.size = items;
  so.feed.flavour = sim::FeedFlavour::varied;
  so.latency = std::chrono::milliseconds(latency_ms);
  sim::ZoneSimulator simulator(so);
  simulator.start();

  const RunFigures plain = run_once(simulator, nullptr);
  const double floor_s = static_cast<double>(plain.requests) * static_cast<double>(latency_ms) / 1000.0;
  std::printf("harvest of %zu items, %ld ms latency per request\n", items, latency_ms);
  std::printf("  outcome           %s (%s)\n",
              plain.outcome == HarvestOutcome::finished ? "finished" : "NOT finished",
              plain.last_line.c_str());
  std::printf("  messages          %zu (friends %zu)\n", plain.messages, plain.friends);
  std::printf("  requests          %lld (count search %lld, pages %lld)\n", plain.requests,
              plain.requests - plain.pages, plain.pages);
  std::printf("  wall time         %.3f s\n", plain.wall);
  std::printf("  requests x latency %.3f s  -> ratio %.3f (goal <= 1.10)\n", floor_s,
              floor_s > 0 ? plain.wall / floor_s : 0.0);
  std::printf("  harvest CPU       %.3f s (goal < 1 s)\n", plain.cpu);
  std::printf("  process CPU       %.3f s (simulator included)\n", plain.proc);

  const fs::path dir = fs::temp_directory_path() /
                       ("tessaly-bench-harvest-" +
                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::remove_all(dir);
  RunFigures stored;
  {
    Archive archive(Archive::file_in(dir), ArchiveAccess::write);
    stored = run_once(simulator, &archive);
  }
  fs::remove_all(dir);
  std::printf("the same harvest storing every page in a new archive\n");
  std::printf("  wall time         %.3f s, %zu messages\n", stored.wall, stored.messages);
  std::printf("  harvest CPU       %.3f s, of which storing %.3f s = %.1f %% (goal <= 10 %%)\n", stored.cpu,
              stored.store_cpu, stored.cpu > 0 ? 100.0 * stored.store_cpu / stored.cpu : 0.0);
  std::printf("  peak memory       %.1f MiB\n", peak_memory_mib());
  simulator.stop();
  const bool ok = plain.outcome == HarvestOutcome::finished && plain.messages == items &&
                  (floor_s == 0 || plain.wall <= 1.1 * floor_s) && plain.cpu < 1.0;
  return ok ? 0 : 1;
}
