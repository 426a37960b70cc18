// SPDX-License-Identifier: GPL-3.0-or-later
// tessaly-zone-sim: the local zone service simulator as a program of its own.
// Prints its address, optionally writes an endpoints file for the client's
// --endpoints option, and serves until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include "tessaly_version.hpp"
#include "tools/zone_sim/arguments.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

// Turns the command line into simulator options, starts the server, announces its addresses and
// then holds the main thread until it is told to stop. Exit status 2 means a bad command line, 1 a
// failed start or an endpoints file that could not be written, and 0 help, version or a normal
// stop. The endpoints are written only after start has succeeded, so a client that waits for the
// file finds a running server.
int main(int argc, char** argv) {
  using namespace tessaly::sim;
  SimArguments arguments;
  try {
    arguments = parse_sim_arguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    std::cerr << "tessaly-zone-sim: " << e.what() << "\n" << sim_usage;
    return 2;
  }
  if (arguments.help) {
    std::cout << sim_usage;
    return 0;
  }
  if (arguments.version) {
    std::cout << "tessaly-zone-sim " << tessaly::kVersion << "\n";
    return 0;
  }
  const SimulatorOptions& options = arguments.options;
  const int port = arguments.port;
  const std::string& endpoints_file = arguments.endpoints_file;

#ifndef _WIN32
  // Wait for SIGINT/SIGTERM with sigwait: block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit the mask of the thread that creates them. Blocked from here on, both
  // signals stay pending for sigwait; unblocked, their default action would end the process before
  // stop is reached.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
#endif

  ZoneSimulator simulator(options);
  try {
    simulator.start(port);
  } catch (const std::exception& e) {
    std::cerr << "tessaly-zone-sim: " << e.what() << "\n";
    return 1;
  }
  if (!endpoints_file.empty()) {
    // Written under a temporary name and then renamed, so a client polling for the final name does
    // not read half a table. The inner scope closes the stream before the rename.
    const std::string tmp = endpoints_file + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary);
      out << tessaly::endpoints_to_json(simulator.endpoints()) << "\n";
      if (!out) {
        std::cerr << "tessaly-zone-sim: cannot write " << endpoints_file << "\n";
        return 1;
      }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, endpoints_file, ec);
    if (ec) {
      std::cerr << "tessaly-zone-sim: cannot write " << endpoints_file << ": " << ec.message() << "\n";
      return 1;
    }
  }
  std::cout << "tessaly-zone-sim listening on " << simulator.origin() << "\n";
  if (options.tls) std::cout << "certificate: " << simulator.ca_file() << "\n";
  // The endl flushes the lines above too, so a parent reading through a pipe sees them before the
  // wait begins.
  std::cout << "feed: " << simulator.feed().items.size() << " items; press Ctrl+C to stop" << std::endl;

#ifndef _WIN32
  int received = 0;
  sigwait(&signals, &received);
#else
  std::cout << "press Enter to stop" << std::endl;
  std::string line;
  std::getline(std::cin, line);
#endif
  simulator.stop();
  return 0;
}
