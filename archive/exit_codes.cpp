// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/exit_codes.hpp"

namespace tessaly::archive {

// The longer texts carry their own line breaks, and each continuation line starts with seven
// spaces. That matches the two spaces plus five-character number column that exit_code_table()
// puts before the first line, so changing one width means changing the other.
std::string_view describe(ExitCode code) {
  // There is no default case, so a compiler can warn when a new enumerator has no text here.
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
      return "feed pages were lost, the feed's size is unknown, or the harvest stopped at --max-items;\n"
             "       files written from what was read";
    case ExitCode::export_failed:
      return "the output directory or an export file could not be written, or the disk filled up (or a\n"
             "       file size limit was reached) while writing the archive or downloading the pictures";
    case ExitCode::login_expired:
      return "the login expired during the harvest; files written from what was read";
    case ExitCode::archive_not_updated:
      return "the archive could not be used (not an archive, another program's database, damaged, newer,\n"
             "       read-only or a symbolic link); it was left untouched (a failure midway: it keeps what "
             "was\n"
             "       stored before), the feed was harvested in memory and the files written from that";
    case ExitCode::service_busy:
      return "the service stayed busy (throttling): the harvest stopped at the refused page, what was\n"
             "       read is kept in the archive and the files hold all of it; run again later (or with\n"
             "       --wait) to go on from that page";
    case ExitCode::items_lost:
      return "every page was read, but items they held could not be read (ERROR lines name the pages);\n"
             "       files written from the items that were read";
    case ExitCode::interrupted:
      return "interrupted by Ctrl-C; no half-written file replaced a good one";
    case ExitCode::terminated:
      return "stopped by SIGTERM; no half-written file replaced a good one";
  }
  // Reached only by a value outside the enumerators, such as an int cast to ExitCode.
  return "unknown";
}

// Rows follow the order of all_exit_codes, and a code left out of that array gets no row even if
// describe() has a text for it.
std::string exit_code_table() {
  std::string table;
  for (const ExitCode code : all_exit_codes) {
    std::string number = std::to_string(to_int(code));
    // Pads with spaces to five characters: "2" gains four and "130" gains two, so the descriptions
    // line up. A number longer than five characters would be cut.
    number.resize(5, ' ');
    table += "  " + number + std::string(describe(code)) + "\n";
  }
  return table;
}

}  // namespace tessaly::archive
