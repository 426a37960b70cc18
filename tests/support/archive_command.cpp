// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/archive_command.hpp"

#include <sstream>

namespace tessaly::test {

// Runs the archive command inside the test process with string streams for its output, and returns
// the exit code with both texts.
CommandOutput run_archive(const std::vector<std::string>& args, const archive::RunOptions& base,
                          const std::atomic<bool>* interrupted, bool out_is_terminal) {
  std::ostringstream out, err;
  // Passed when the caller gives no flag, because run_command() takes a reference.
  const std::atomic<bool> never{false};
  CommandOutput result;
  result.code = archive::run_command(args, archive::CommandIo{out, err, false, out_is_terminal},
                                     interrupted ? *interrupted : never, base);
  result.out = out.str();
  result.err = err.str();
  return result;
}

}  // namespace tessaly::test
