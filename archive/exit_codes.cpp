// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/exit_codes.hpp"

namespace tessaly::archive {

std::string_view describe(ExitCode code) {
  switch (code) {
    case ExitCode::success:
      return "the login succeeded, every page was read and every file was written";
    case ExitCode::usage:
      return "bad arguments or a bad endpoints file (usage on stderr); with --offline: no archive,\n"
             "       or several and no --account (they are listed on stderr)";
    case ExitCode::qr_not_confirmed:
      return "the QR code was refused on the phone or expired; nothing was exported";
    case ExitCode::login_failed:
      return "the login failed (QR code, status check, signature check or nickname lookup)";
    case ExitCode::pages_lost:
      return "feed pages were lost (also to throttling) or the feed's size is unknown; files written from "
             "what was read";
    case ExitCode::export_failed:
      return "the output directory or an export file could not be written, or the disk filled up during\n"
             "       the picture download";
    case ExitCode::login_expired:
      return "the login expired during the harvest; files written from what was read";
    case ExitCode::archive_not_updated:
      return "the archive could not be used (not an archive, damaged, newer or read-only); it was left\n"
             "       untouched, the feed was harvested in memory and the files written from that";
    case ExitCode::service_busy:
      return "the service stayed busy; what was read is kept in the archive and the files hold all of it;\n"
             "       run again later (or with --wait) to go on";
    case ExitCode::items_lost:
      return "every page was read, but items they held could not be read (ERROR lines name the pages);\n"
             "       files written from the items that were read";
    case ExitCode::interrupted:
      return "interrupted by Ctrl-C; no half-written file replaced a good one";
    case ExitCode::terminated:
      return "stopped by SIGTERM; no half-written file replaced a good one";
  }
  return "unknown";
}

std::string exit_code_table() {
  std::string table;
  for (const ExitCode code : all_exit_codes) {
    std::string number = std::to_string(to_int(code));
    number.resize(5, ' ');
    table += "  " + number + std::string(describe(code)) + "\n";
  }
  return table;
}

}  // namespace tessaly::archive
