// SPDX-License-Identifier: GPL-3.0-or-later
// The picture download when the pictures' hosts are gone: N pictures (120 by
// default) spread over hosts that refuse connections (ports on 127.0.0.1
// nobody listens on) and hosts whose names never resolve (under .invalid),
// with the window's own time limits and back-off. Prints the wall time and
// the hosts given up.
//
// Check: the whole download within 10 s, every picture failed (to be tried
// again on a later run). Exit status 1 when it fails.
//
// usage: bench_dead_hosts [--pictures N] [--connections N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "service/picture_download.hpp"

namespace {

using namespace tessaly;

long long option(int argc, char** argv, const std::string& name, long long fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return std::atoll(argv[i + 1]);
  return fallback;
}

// Three hosts that refuse and three that do not resolve, taken in turn.
std::string host_of(int picture) {
  const int host = picture % 6;
  if (host < 3) return "http://127.0.0.1:" + std::to_string(host + 1);
  return "http://pictures-" + std::to_string(host) + ".invalid";
}

}  // namespace

int main(int argc, char** argv) {
  const auto pictures = static_cast<int>(option(argc, argv, "--pictures", 120));
  const auto connections = static_cast<int>(option(argc, argv, "--connections", 4));
  std::vector<PictureJob> jobs;
  for (int id = 0; id < pictures; ++id)
    jobs.push_back({host_of(id) + "/qzone_pic/1/" + std::to_string(id) + "/m&ek=1&kp=1",
                    make_datetime(2012, 1 + id % 12, 1 + id % 28)});
  const auto dir = std::filesystem::temp_directory_path() / "tessaly-bench-dead-hosts";
  std::filesystem::remove_all(dir);
  PictureDownloadOptions options;  // the window's limits and back-off
  options.account_dir = dir;
  options.connections = connections;

  const auto start = std::chrono::steady_clock::now();
  const DownloadReport report = download_pictures(jobs, options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::remove_all(dir);

  std::printf("pictures %d on 6 dead hosts, %d connections\n", pictures, connections);
  std::printf("picture step %7.2f s (goal <= 10), %zu failed, %zu hosts given up\n", seconds, report.failed,
              report.hosts_given_up.size());
  const bool ok = seconds <= 10.0 && report.failed == jobs.size();
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
