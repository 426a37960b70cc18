// SPDX-License-Identifier: GPL-3.0-or-later
// Harvest of a 10 000-item feed from the in-process simulator with 50 ms of
// latency per request. Prints wall time, requests made, CPU time and peak
// memory. Goals: wall time within 1.1x of requests x latency; the harvest's
// CPU time under 1 s.
//
// usage: bench_harvest [items] [latency_ms]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include "service/harvest.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace {

using namespace tessaly;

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

}  // namespace

int main(int argc, char** argv) {
  const std::size_t items = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const long latency_ms = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 50;

  sim::SimulatorOptions so;
  so.feed.size = items;
  so.feed.flavour = sim::FeedFlavour::varied;
  so.latency = std::chrono::milliseconds(latency_ms);
  sim::ZoneSimulator simulator(so);
  simulator.start();

  ServiceOptions options;
  options.endpoints = simulator.endpoints();
  options.trace = [](std::string_view) {};
  LoginSession session;
  session.set_user_cookies({{"p_skey", simulator.p_skey()}, {"uin", simulator.uin_cookie()}});
  StatusLog log;
  Collecting observer;

  const double cpu0 = thread_cpu_seconds(), proc0 = process_cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  const HarvestOutcome outcome = run_harvest(options, session, log, observer);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = thread_cpu_seconds() - cpu0, proc = process_cpu_seconds() - proc0;

  const auto requests = static_cast<long long>(simulator.feeds_request_count());
  const double floor_s = static_cast<double>(requests) * static_cast<double>(latency_ms) / 1000.0;
  std::printf("harvest of %zu items, %ld ms latency per request\n", items, latency_ms);
  std::printf("  outcome           %s (%s)\n",
              outcome == HarvestOutcome::finished ? "finished" : "NOT finished", log.last().message.c_str());
  std::printf("  messages          %zu (friends %zu)\n", observer.messages.size(), observer.friends.size());
  std::printf("  requests          %lld (count search %lld, pages %lld)\n", requests,
              requests - (observer.summary.pages + 1), observer.summary.pages + 1);
  std::printf("  wall time         %.3f s\n", wall);
  std::printf("  requests x latency %.3f s  -> ratio %.3f (goal <= 1.10)\n", floor_s,
              floor_s > 0 ? wall / floor_s : 0.0);
  std::printf("  harvest CPU       %.3f s (goal < 1 s)\n", cpu);
  std::printf("  process CPU       %.3f s (simulator included)\n", proc);
  std::printf("  peak memory       %.1f MiB\n", peak_memory_mib());
  simulator.stop();
  const bool ok = outcome == HarvestOutcome::finished && observer.messages.size() == items &&
                  (floor_s == 0 || wall <= 1.1 * floor_s) && cpu < 1.0;
  return ok ? 0 : 1;
}
