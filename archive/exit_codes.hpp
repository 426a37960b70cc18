// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exit statuses of tessaly-archive. Each failure has its own code so that
// a script can tell them apart; --help and the README list the same table.
#include <array>
#include <string>
#include <string_view>

namespace tessaly::archive {

enum class ExitCode : int {
  success = 0,           // logged in, every page read, every file written
  usage = 2,             // bad arguments, a bad endpoints file, or --offline without one archive to use
  qr_not_confirmed = 3,  // the QR code was refused on the phone or expired; nothing exported
  login_failed = 4,      // QR fetch, status check, login completion or nickname lookup failed
  pages_lost =
      5,  // some feed pages could not be read, or --max-items was reached; files written from the rest
  export_failed = 6,  // the output directory or an export file could not be written, or the disk filled up
  login_expired = 7,  // the login expired during the harvest; files written from what was read
  archive_not_updated = 8,  // the archive file is unusable; harvested in memory, files written from that
  service_busy = 9,         // the service stayed busy; progress kept in the archive, files written from it
  items_lost = 10,          // every page read, but items they held could not be read; files from the rest
  interrupted = 130,        // stopped by Ctrl-C (SIGINT); no half-written file replaces a good one
  terminated = 143,         // stopped by SIGTERM; the same as 130 otherwise
};

constexpr int to_int(ExitCode code) {
  return static_cast<int>(code);
}

// One short English line naming what the code means, for --help.
std::string_view describe(ExitCode code);

inline constexpr std::array<ExitCode, 12> all_exit_codes = {
    ExitCode::success,          ExitCode::usage,
    ExitCode::qr_not_confirmed, ExitCode::login_failed,
    ExitCode::pages_lost,       ExitCode::export_failed,
    ExitCode::login_expired,    ExitCode::archive_not_updated,
    ExitCode::service_busy,     ExitCode::items_lost,
    ExitCode::interrupted,      ExitCode::terminated};

// The table printed under "Exit status:" in --help, one code per line.
std::string exit_code_table();

}  // namespace tessaly::archive
