// SPDX-License-Identifier: GPL-3.0-or-later
// The picture download against the in-process simulator: N pictures of about
// 200 KB (the original size of the simulator's JPEGs) with a latency before
// every answer, once one at a time (the serial chain) and once with four
// connections. Prints both wall times and their ratio, and the resident
// memory (VmRSS, Linux only) after a tenth of the parallel run and at its end.
//
// Checks: ratio <= 0.35; memory at the end within 20 MiB of the early figure.
// Exit status 1 when a check fails.
//
// usage: bench_pictures [--pictures N] [--latency MS] [--connections N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "service/picture_download.hpp"
#include "support/resident_memory.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace {

using namespace tessaly;
using SteadyClock = std::chrono::steady_clock;

using test::resident_kib;

struct Run {
  double seconds = 0;
  std::size_t saved = 0;
  std::size_t bytes = 0;
  std::optional<long long> early_kib, final_kib;
};

Run download_all(const std::vector<PictureJob>& jobs, int connections, const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  PictureDownloadOptions options;
  options.account_dir = dir;
  options.connections = connections;
  Run run;
  const auto start = SteadyClock::now();
  const DownloadReport report = download_pictures(jobs, options, [&](std::size_t done, std::size_t total) {
    if (done == total / 10) run.early_kib = resident_kib();
  });
  run.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  run.final_kib = resident_kib();
  run.saved = report.saved;
  for (const auto& r : report.results)
    if (!r.local_path.empty()) run.bytes += std::filesystem::file_size(dir / r.local_path);
  return run;
}

long long option(int argc, char** argv, const std::string& name, long long fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return std::atoll(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const auto pictures = static_cast<int>(option(argc, argv, "--pictures", 1000));
  const auto latency = option(argc, argv, "--latency", 50);
  const auto connections = static_cast<int>(option(argc, argv, "--connections", 4));

  sim::SimulatorOptions so;
  so.feed.size = 1;
  so.latency = std::chrono::milliseconds(latency);
  so.pictures = {0, 0, 8};  // every original there; eight drawings, each file its own bytes
  sim::ZoneSimulator simulator(so);
  simulator.start();
  std::vector<PictureJob> jobs;
  jobs.reserve(static_cast<std::size_t>(pictures));
  for (int id = 0; id < pictures; ++id)
    jobs.push_back({simulator.origin() + "/qzone_pic/1/" + std::to_string(id) + "/m&ek=1&kp=1",
                    make_datetime(2020 + id % 5, 1 + id % 12, 1 + id % 28, id % 24, id % 60, id % 60)});
  const auto dir = std::filesystem::temp_directory_path() / "tessaly-bench-pictures";

  const Run serial = download_all(jobs, 1, dir);
  const Run parallel = download_all(jobs, connections, dir);
  std::filesystem::remove_all(dir);

  const double ratio = parallel.seconds / serial.seconds;
  const long long growth =
      parallel.early_kib && parallel.final_kib ? *parallel.final_kib - *parallel.early_kib : 0;
  std::printf("pictures %d, %.0f KB each on average, latency %lld ms\n", pictures,
              static_cast<double>(parallel.bytes) / 1024.0 / std::max(1, pictures), latency);
  std::printf("serial chain   %7.2f s  (%zu saved)\n", serial.seconds, serial.saved);
  std::printf("%d connections %7.2f s  (%zu saved)  ratio %.3f (goal <= 0.35)\n", connections,
              parallel.seconds, parallel.saved, ratio);
  std::printf("resident memory after a tenth %.1f MiB, at the end %.1f MiB (growth %.1f MiB, goal <= 20)\n",
              static_cast<double>(parallel.early_kib.value_or(0)) / 1024.0,
              static_cast<double>(parallel.final_kib.value_or(0)) / 1024.0,
              static_cast<double>(growth) / 1024.0);
  const bool ok =
      ratio <= 0.35 && growth <= 20 * 1024 && serial.saved == jobs.size() && parallel.saved == jobs.size();
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
