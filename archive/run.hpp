// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive command as a library function, so that tests can run it
// in-process against the simulator: the login by QR code, the harvest into
// the account's archive, the cleanup and the exports of the five lists built
// from everything the archive holds; or, offline, only the exports.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "archive/arguments.hpp"
#include "archive/console.hpp"
#include "archive/exit_codes.hpp"
#include "core/cancel_token.hpp"
#include "service/picture_files.hpp"
#include "service/service_options.hpp"
#include "service/timeouts.hpp"

namespace tessaly::archive {

struct RunOptions {
  Endpoints endpoints = default_endpoints();
  std::vector<ExportFormat> formats{all_export_formats.begin(), all_export_formats.end()};
  // Where "qr.png" is saved and under which the account directory is made
  // (the output directory rule of the window: {cwd}/{uin} on Linux).
  std::filesystem::path working_dir = std::filesystem::current_path();
  Timeouts timeouts = default_timeouts();
  std::string ca_file;   // extra CA to trust (tests); empty: the system store
  bool full = false;     // a full harvest instead of an update or a resume
  bool offline = false;  // no login: export from the archive of `account`
  bool site = true;      // write the offline archive (index.html) after the exports
  std::optional<std::string> account;
  std::chrono::minutes wait{0};             // extra patience with a busy service
  long long max_items = default_max_items;  // the most feed items one harvest reads
  std::vector<std::string> modules;         // the content modules to read; empty: all
  // The picture download after the harvest.
  bool write_capture_date = true;
  int picture_connections = 4;
  PictureWriter* picture_writer = nullptr;  // nullptr: the disk (tests: a full disk)
};

// One whole run. Status lines, the QR drawing and the progress go to
// `console` (stderr); the path of every written file goes to `out`, one per
// line. Returns the exit code; every non-zero one comes with one line on the
// console saying why. `cancel` stops the run promptly (exit code interrupted).
ExitCode run_archive(const RunOptions& options, Console& console, std::ostream& out,
                     const CancelToken& cancel);

struct CommandIo {
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;
  bool out_is_terminal = false;  // search matches are marked only on a terminal
};

// main(): parses `args` (without the program name), answers --help and
// --version on stdout, reports bad arguments and a bad --endpoints file with
// the usage line on stderr (exit code 2), and otherwise runs the archive.
// `interrupted` is the flag a signal handler sets; the run is cancelled
// within a few tens of milliseconds of it turning true. `base` is what the
// run starts from (tests point its working directory and time limits elsewhere).
int run_command(const std::vector<std::string>& args, const CommandIo& io,
                const std::atomic<bool>& interrupted, RunOptions base = {});

}  // namespace tessaly::archive
