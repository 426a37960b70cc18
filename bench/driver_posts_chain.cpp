// SPDX-License-Identifier: GPL-3.0-or-later
// The 说说 read against the in-process simulator with a latency before every
// answer and the polite pace off: N posts with C comments each (a reply on
// every other comment), read once as a first run and once as an update of
// the unchanged account. The request chain is the number of requests the
// simulator served times the latency: the time a client that did nothing
// but wait would take.
//
// Checks: first-read wall <= 1.1x the chain; the reading thread's CPU
// <= 10 % of the wall; peak memory <= 150 MiB (the simulator's posts and
// its record of every request included); the update costs one request.
// Exit status 1 when a check fails.
//
// usage: bench_posts_chain [--posts N] [--comments C] [--latency MS]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.hpp"
#include "store/posts_state.hpp"
#include "support/sim_session.hpp"
#include "sync/posts_module.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace {

using namespace tessaly;

class Quiet : public HarvestObserver {};

struct Read {
  double wall = 0, cpu = 0;
  std::size_t requests = 0;
  ModuleReport report;
};

Read read_posts(sim::ZoneSimulator& simulator, const LoginSession& session,
                const std::filesystem::path& dir) {
  ServiceOptions service;
  service.endpoints = simulator.endpoints();
  service.timeouts.module_pace = std::chrono::milliseconds(0);
  StatusLog log;
  Quiet observer;
  CancelToken cancel;
  PostsModule module;
  Archive archive(Archive::file_in(dir), ArchiveAccess::write);
  module.prepare(archive);
  simulator.clear_requests();
  const double cpu = bench::thread_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  Read read;
  read.report = module.read(archive, module.mode(archive, false), {service, session, log, observer, cancel});
  read.wall = bench::seconds_since(start);
  read.cpu = bench::thread_cpu_seconds() - cpu;
  read.requests = simulator.requests().size();
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  const auto posts = static_cast<std::size_t>(bench::option(argc, argv, "--posts", 2000));
  const auto comments = static_cast<std::size_t>(bench::option(argc, argv, "--comments", 10));
  const auto latency = bench::option(argc, argv, "--latency", 50);

  sim::SimulatorOptions so;
  so.feed.size = 1;
  so.latency = std::chrono::milliseconds(latency);
  so.posts.count = posts;
  so.posts.comments_per_post = comments;
  so.posts.private_every = 0;
  sim::ZoneSimulator simulator(so);
  simulator.start();
  LoginSession session;
  test::log_in(session, simulator);
  const auto dir = std::filesystem::temp_directory_path() / "tessaly-bench-posts-chain";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  const Read first = read_posts(simulator, session, dir);
  const Read update = read_posts(simulator, session, dir);
  const long long peak = bench::peak_kib();
  std::filesystem::remove_all(dir);

  const double chain = static_cast<double>(first.requests) * static_cast<double>(latency) / 1000.0;
  const double ratio = first.wall / chain;
  const double cpu_share = first.cpu / first.wall;
  std::printf("posts %zu with %zu comments each, latency %lld ms\n", posts, comments, latency);
  std::printf("first read  %8.2f s wall, %zu requests, chain %.2f s, ratio %.3f (goal <= 1.1)\n", first.wall,
              first.requests, chain, ratio);
  std::printf("reading thread CPU %.2f s = %.1f %% of the wall (goal <= 10 %%)\n", first.cpu,
              100 * cpu_share);
  std::printf("update of the unchanged account: %zu requests (goal 1), %.2f s\n", update.requests,
              update.wall);
  std::printf("peak resident memory %.1f MiB (goal <= 150)\n", static_cast<double>(peak) / 1024.0);
  const bool ok = first.report.outcome == RunOutcome::complete && ratio <= 1.1 && cpu_share <= 0.10 &&
                  update.requests == 1 && peak <= 150 * 1024;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
