// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/patient_backoff.hpp"

#include <algorithm>

namespace tessaly::archive {

std::vector<std::chrono::milliseconds> patient_backoff(const std::vector<std::chrono::milliseconds>& usual,
                                                       std::chrono::minutes budget) {
  using std::chrono::milliseconds;
  constexpr milliseconds longest = std::chrono::minutes(5);
  std::vector<milliseconds> waits = usual;
  milliseconds left = budget;
  // At least 1 ms, because doubling zero would add empty pauses forever.
  milliseconds pause = usual.empty() ? milliseconds(1000) : std::max(usual.back(), milliseconds(1));
  while (left > milliseconds(0)) {
    // Capping at what is left makes the added pauses sum exactly to the budget: after a usual 5 s,
    // one minute gives 10, 20 and 30 s.
    pause = std::min({pause * 2, longest, left});
    waits.push_back(pause);
    left -= pause;
  }
  return waits;
}

}  // namespace tessaly::archive
