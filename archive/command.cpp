// SPDX-License-Identifier: GPL-3.0-or-later
#include <chrono>
#include <exception>
#include <thread>

#include "archive/run.hpp"
#include "archive/search_command.hpp"
#include "core/diagnostics.hpp"

namespace tessaly::archive {

namespace {

// Turns the signal handler's flag into a cancelled token. A handler may only
// store to a lock-free atomic, while the token wakes sleeping waits through a
// mutex and a condition variable, so a small thread bridges the two.
class InterruptBridge {
 public:
  InterruptBridge(const std::atomic<bool>& interrupted, const CancelToken& run)
      : thread_([&interrupted, run, done = done_] {
          while (!done.cancelled()) {
            if (interrupted.load()) {
              run.cancel();
              return;
            }
            done.sleep_for(std::chrono::milliseconds(25));
          }
        }) {}
  ~InterruptBridge() {
    done_.cancel();
    thread_.join();
  }
  InterruptBridge(const InterruptBridge&) = delete;
  InterruptBridge& operator=(const InterruptBridge&) = delete;

 private:
  CancelToken done_;
  std::thread thread_;
};

}  // namespace

int run_command(const std::vector<std::string>& args, const CommandIo& io,
                const std::atomic<bool>& interrupted, RunOptions base) {
  // stdout carries only what a script reads: the library's diagnostics join
  // the errors on stderr (a run shows them with its status lines).
  const ScopedDiagnosticSink diagnostics([&io](std::string_view line) { io.err << line << '\n'; });
  if (is_search_command(args)) {
    const ParsedSearch search = parse_search_arguments(args);
    if (search.error.empty())
      return run_search(search.arguments, base.working_dir, io.out, io.err, io.out_is_terminal);
    io.err << "tessaly-archive: " << search.error << '\n'
           << "Try 'tessaly-archive --help' for more information.\n";
    return to_int(ExitCode::usage);
  }
  const ParsedArguments parsed = parse_arguments(args);
  if (!parsed.ok()) {
    io.err << "tessaly-archive: " << parsed.error << '\n'
           << usage_line() << "Try 'tessaly-archive --help' for more information.\n";
    return to_int(ExitCode::usage);
  }
  if (parsed.arguments.help) {
    io.out << help_text();
    return to_int(ExitCode::success);
  }
  if (parsed.arguments.version) {
    io.out << version_text();
    return to_int(ExitCode::success);
  }

  RunOptions options = std::move(base);
  options.formats = parsed.arguments.formats;
  options.full = parsed.arguments.full;
  options.offline = parsed.arguments.offline;
  options.site = parsed.arguments.site;
  options.account = parsed.arguments.account;
  options.wait = parsed.arguments.wait;
  if (!parsed.arguments.modules.empty()) options.modules = parsed.arguments.modules;
  options.max_items = parsed.arguments.max_items;
  options.write_capture_date = parsed.arguments.write_capture_date;
  options.picture_connections = parsed.arguments.connections;
  if (parsed.arguments.endpoints_file) {
    try {
      options.endpoints = load_endpoints_file(*parsed.arguments.endpoints_file, options.endpoints);
    } catch (const std::exception& e) {
      io.err << "tessaly-archive: bad endpoints file: " << e.what() << '\n' << usage_line();
      return to_int(ExitCode::usage);
    }
  }

  Console console(io.err, io.err_is_terminal);
  CancelToken cancel;
  ExitCode code;
  {
    InterruptBridge bridge(interrupted, cancel);
    code = run_archive(options, console, io.out, cancel);
  }
  io.out.flush();
  return to_int(code);
}

}  // namespace tessaly::archive
