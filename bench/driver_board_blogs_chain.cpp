// SPDX-License-Identifier: GPL-3.0-or-later
// The message board and the blogs against the in-process simulator with a
// latency before every answer and the polite pace off: M board messages
// (replies on every third) and B blogs of P pictures each (a comment on
// every second, hostile markup in every fourth). Each module reads once;
// the blogs' pictures are then downloaded with the default connections.
// The request chain of a read is the number of requests the simulator
// served times the latency.
//
// Checks: each read's wall <= 1.1x its chain; peak memory <= 150 MiB (the
// simulator's data and its record of every request included).
// Exit status 1 when a check fails.
//
// usage: bench_board_blogs_chain [--messages M] [--blogs B] [--pictures P] [--latency MS]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "bench_support.hpp"
#include "support/sim_session.hpp"
#include "sync/blogs_module.hpp"
#include "sync/board_module.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace {

using namespace tessaly;

class Quiet : public HarvestObserver {};

struct Timed {
  double wall = 0, cpu = 0;
  std::size_t requests = 0;
};

Timed timed(sim::ZoneSimulator& simulator, const std::function<void()>& work) {
  simulator.clear_requests();
  const double cpu = bench::thread_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  return {bench::seconds_since(start), bench::thread_cpu_seconds() - cpu, simulator.requests().size()};
}

bool report(const char* what, const Timed& t, long long latency, bool checked) {
  const double chain = static_cast<double>(t.requests) * static_cast<double>(latency) / 1000.0;
  const double ratio = chain > 0 ? t.wall / chain : 0;
  std::printf("%-16s %8.2f s wall, %6zu requests, chain %8.2f s, ratio %.3f%s, CPU %.2f s\n", what, t.wall,
              t.requests, chain, ratio, checked ? " (goal <= 1.1)" : "", t.cpu);
  return !checked || (t.requests > 0 && ratio <= 1.1);
}

}  // namespace

int main(int argc, char** argv) {
  const auto messages = static_cast<std::size_t>(bench::option(argc, argv, "--messages", 5000));
  const auto blogs = static_cast<std::size_t>(bench::option(argc, argv, "--blogs", 500));
  const auto pictures = static_cast<std::size_t>(bench::option(argc, argv, "--pictures", 10));
  const auto latency = bench::option(argc, argv, "--latency", 50);
  constexpr long long newest = 1780000000;

  sim::SimulatorOptions so;
  so.feed.size = 1;
  so.latency = std::chrono::milliseconds(latency);
  so.board->messages = sim::generated_board(messages, newest);
  so.blogs->blogs = sim::generated_blogs(blogs, newest, pictures);
  sim::ZoneSimulator simulator(so);
  simulator.start();
  LoginSession session;
  test::log_in(session, simulator);
  const auto dir = std::filesystem::temp_directory_path() / "tessaly-bench-board-blogs";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  ServiceOptions service;
  service.endpoints = simulator.endpoints();
  service.timeouts.module_pace = std::chrono::milliseconds(0);
  StatusLog log;
  Quiet observer;
  CancelToken cancel;
  const ModuleContext context{service, session, log, observer, cancel};
  Archive archive(Archive::file_in(dir), ArchiveAccess::write);
  BoardModule board;
  BlogsModule blog_module;
  board.prepare(archive);
  blog_module.prepare(archive);

  const Timed board_read =
      timed(simulator, [&] { board.read(archive, board.mode(archive, false), context); });
  const Timed blogs_read =
      timed(simulator, [&] { blog_module.read(archive, blog_module.mode(archive, false), context); });
  PictureDownloadOptions download;
  download.account_dir = dir;
  std::size_t saved = 0;
  const Timed media =
      timed(simulator, [&] { saved = blog_module.download_media(archive, download, log, {}, cancel).saved; });
  const long long peak = bench::peak_kib();
  std::filesystem::remove_all(dir);

  std::printf("board %zu messages, blogs %zu with %zu pictures each, latency %lld ms\n", messages, blogs,
              pictures, latency);
  bool ok = report("board read", board_read, latency, true);
  ok = report("blogs read", blogs_read, latency, true) && ok;
  report("blog pictures", media, latency, false);
  std::printf("blog pictures saved %zu over %d connections (the chain is the serial one)\n", saved,
              download.connections);
  std::printf("peak resident memory %.1f MiB (goal <= 150)\n", static_cast<double>(peak) / 1024.0);
  ok = ok && peak <= 150 * 1024;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
