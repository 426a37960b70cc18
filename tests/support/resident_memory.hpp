// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process's resident memory, for the benchmarks' memory figures.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace tessaly::test {

// Resident memory in KiB (VmRSS), or nullopt where /proc is not available.
inline std::optional<long long> resident_kib() {
#ifdef __linux__
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
#endif
  return std::nullopt;
}

}  // namespace tessaly::test
