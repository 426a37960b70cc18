// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the timed drivers share: their `--name value` options, the peak
// resident memory and the CPU time of the calling thread (Linux only; the
// figures are 0 elsewhere).
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace tessaly::bench {

inline long long option(int argc, char** argv, const std::string& name, long long fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return std::atoll(argv[i + 1]);
  return fallback;
}

// The peak resident memory so far in KiB (VmHWM).
inline long long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return 0;
}

// User and system CPU seconds of the calling thread. The drivers run the
// simulator in the same process; its threads are not counted.
inline double thread_cpu_seconds() {
#if defined(__linux__)
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#else
  return 0;
#endif
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tessaly::bench
