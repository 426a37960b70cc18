// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The terminal command run in-process, its stdout and stderr caught.
#include <atomic>
#include <string>
#include <vector>

#include "archive/run.hpp"

namespace tessaly::test {

struct CommandOutput {
  int code = -1;
  std::string out;
  std::string err;
};

// run_command() with `args` over `base`; neither stream is a terminal unless
// `out_is_terminal` says so for stdout.
CommandOutput run_archive(const std::vector<std::string>& args, const archive::RunOptions& base,
                          const std::atomic<bool>* interrupted = nullptr, bool out_is_terminal = false);

}  // namespace tessaly::test
