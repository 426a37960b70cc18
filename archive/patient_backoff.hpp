// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The retry waits of `tessaly-archive --wait MINUTES`: after the usual ones,
// pauses that double (up to five minutes each) until MINUTES are used up.
#include <chrono>
#include <vector>

namespace tessaly::archive {

std::vector<std::chrono::milliseconds> patient_backoff(const std::vector<std::chrono::milliseconds>& usual,
                                                       std::chrono::minutes budget);

}  // namespace tessaly::archive
