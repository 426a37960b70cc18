// SPDX-License-Identifier: GPL-3.0-or-later
// The albums' download against the in-process simulator: one album of N
// photos whose originals are padded to about --bytes each, with a latency
// before every answer; the module reads the album, then its files are
// downloaded once over one connection (the serial chain) and once over
// --connections. Prints both wall times, their ratio, and the peak resident
// memory (VmHWM, Linux only) of the parallel download.
//
// Checks: ratio <= 0.3; peak memory <= 150 MiB.
// Exit status 1 when a check fails.
//
// usage: bench_albums [--photos N] [--bytes B] [--latency MS] [--connections N] [--capture-date 0|1]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.hpp"
#include "store/album_state.hpp"
#include "support/sim_session.hpp"
#include "sync/album_module.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace {

using namespace tessaly;
using SteadyClock = std::chrono::steady_clock;
using bench::option;

class Quiet : public HarvestObserver {};

struct Run {
  double seconds = 0;
  std::size_t saved = 0;
};

Run read_and_download(sim::ZoneSimulator& simulator, const LoginSession& session, int connections,
                      const std::filesystem::path& dir, bool capture_date) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ServiceOptions service;
  service.endpoints = simulator.endpoints();
  service.timeouts.module_pace = std::chrono::milliseconds(0);
  StatusLog log;
  Quiet observer;
  CancelToken cancel;
  AlbumModule module;
  Archive archive(Archive::file_in(dir), ArchiveAccess::write);
  module.prepare(archive);
  module.read(archive, HarvestMode::first, ModuleContext{service, session, log, observer, cancel, false});
  PictureDownloadOptions options;
  options.account_dir = dir;
  options.connections = connections;
  options.write_capture_date = capture_date;
  const auto start = SteadyClock::now();
  const PictureSyncReport report = module.download_media(archive, options, log, {}, cancel);
  return {std::chrono::duration<double>(SteadyClock::now() - start).count(), report.saved};
}

}  // namespace

int main(int argc, char** argv) {
  const auto photos = static_cast<int>(option(argc, argv, "--photos", 5000));
  const auto bytes = static_cast<std::size_t>(option(argc, argv, "--bytes", 2 << 20));
  const auto latency = option(argc, argv, "--latency", 50);
  const auto connections = static_cast<int>(option(argc, argv, "--connections", 4));
  const bool capture_date = option(argc, argv, "--capture-date", 1) != 0;

  sim::SimulatorOptions so;
  so.feed.size = 1;
  so.latency = std::chrono::milliseconds(latency);
  so.albums.enabled = true;
  so.albums.large_album = photos;
  so.albums.original_padding = bytes;
  sim::ZoneSimulator simulator(so);
  simulator.start();
  LoginSession session;
  test::log_in(session, simulator);
  const auto dir = std::filesystem::temp_directory_path() / "tessaly-bench-albums";

  const Run serial = read_and_download(simulator, session, 1, dir, capture_date);
  const long long before = bench::peak_kib();
  const Run parallel = read_and_download(simulator, session, connections, dir, capture_date);
  const long long peak = bench::peak_kib();
  std::filesystem::remove_all(dir);

  const double ratio = parallel.seconds / serial.seconds;
  std::printf("photos %d (+ the other albums' files), about %.1f MiB each, latency %lld ms\n", photos,
              static_cast<double>(bytes) / 1048576.0, latency);
  std::printf("serial chain   %8.2f s  (%zu saved)\n", serial.seconds, serial.saved);
  std::printf("%d connections %8.2f s  (%zu saved)  ratio %.3f (goal <= 0.3)\n", connections,
              parallel.seconds, parallel.saved, ratio);
  std::printf("peak resident memory %.1f MiB (after the serial run %.1f MiB; goal <= 150)\n",
              static_cast<double>(peak) / 1024.0, static_cast<double>(before) / 1024.0);
  const bool ok = ratio <= 0.3 && peak <= 150 * 1024 && serial.saved == parallel.saved && parallel.saved > 0;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
