// tessaly-archive: the whole backup from a terminal. See --help.
#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "archive/run.hpp"
#include "archive/terminal.hpp"

namespace {

// Set by the signal handler, read by the run. A lock-free atomic is the one
// kind of object a handler may touch; this is its only writer.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt(int signal_number) {
  g_interrupted.store(true);
  // A second Ctrl-C ends the program at once.
  std::signal(signal_number, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  const std::vector<std::string> args(argv + 1, argv + argc);
  // stdout carries only what --help/--version print and the names of the
  // written files, so that a script can read them. The core prints its rare
  // error traces to std::cout; send those to stderr with the status lines.
  std::ostream out(std::cout.rdbuf());
  std::cout.rdbuf(std::cerr.rdbuf());
  tessaly::archive::CommandIo io{out, std::cerr, tessaly::archive::stderr_is_terminal(),
                                 tessaly::archive::stdout_is_terminal()};
  const int code = tessaly::archive::run_command(args, io, g_interrupted);
  out.flush();
  std::cout.rdbuf(out.rdbuf());
  return code;
}
