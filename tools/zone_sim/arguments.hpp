// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tessaly-zone-sim command line.
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/zone_sim/zone_simulator.hpp"

namespace tessaly::sim {

extern const char* const sim_usage;

struct SimArguments {
  SimulatorOptions options;
  int port = 0;
  std::string endpoints_file;
  bool help = false;
  bool version = false;
};

// The arguments after the program name. Throws std::invalid_argument with a
// message for the user on a bad one.
SimArguments parse_sim_arguments(const std::vector<std::string>& args);

}  // namespace tessaly::sim
