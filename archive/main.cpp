// SPDX-License-Identifier: GPL-3.0-or-later
// tessaly-archive: the whole backup from a terminal. See --help.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/allocator.hpp"
#include "archive/exit_codes.hpp"
#include "archive/run.hpp"
#include "archive/terminal.hpp"
#include "export/atomic_file.hpp"

namespace {

// Set by the signal handler, read by the run. Lock-free atomics are the one
// kind of object a handler may touch; the handler is their only writer.
std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_interrupt(int signal_number) {
  if (g_interrupted.exchange(true)) {
    // A second Ctrl-C ends the program at once, without leaving the
    // temporary file of an export in progress behind.
    tessaly::remove_pending_temp_files();
    std::_Exit(128 + signal_number);
  }
  g_signal.store(signal_number);
}

}  // namespace

int main(int argc, char** argv) {
  tessaly::merge_freed_blocks_at_once();
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
#ifdef SIGXFSZ
  // Over a file size limit (ulimit -f) a write then fails and is reported
  // like a full disk, instead of the signal ending the program silently.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const std::vector<std::string> args(argv + 1, argv + argc);
  // stdout carries only what --help/--version print and the names of the
  // written files, so that a script can read them; the run sends the core's
  // diagnostics to stderr with the status lines.
  tessaly::archive::CommandIo io{std::cout, std::cerr, tessaly::archive::stderr_is_terminal(),
                                 tessaly::archive::stdout_is_terminal()};
  int code = tessaly::archive::run_command(args, io, g_interrupted);
  std::cout.flush();
  // Stopped by SIGTERM rather than Ctrl-C: the usual 128 + 15.
  using tessaly::archive::ExitCode;
  if (code == to_int(ExitCode::interrupted) && g_signal.load() == SIGTERM)
    code = to_int(ExitCode::terminated);
  return code;
}
