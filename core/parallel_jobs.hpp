// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs jobs 0..count-1 on a few threads of their own: each thread takes the
// next job until every job is taken or `stop` says to end. Returns when
// every thread has ended. `work` must not throw.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace tessaly {

inline void run_parallel_jobs(std::size_t count, int threads, const std::function<bool()>& stop,
                              const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t i = next++; i < count && !stop(); i = next++) work(i);
  };
  const auto wanted = static_cast<std::size_t>(std::clamp(threads, 1, 16));
  std::vector<std::thread> workers;
  workers.reserve(std::min(wanted, count));
  for (std::size_t i = 0; i < wanted && i < count; ++i) workers.emplace_back(worker);
  for (std::thread& thread : workers) thread.join();
}

}  // namespace tessaly
