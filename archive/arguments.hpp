// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command-line arguments of tessaly-archive:
//   tessaly-archive [--endpoints FILE] [--formats json,md,xlsx,html] [--full] [--wait MINUTES]
//                   [--max-items N] [--no-exif] [--connections N] [--no-site] [--modules LIST]
//                   [--offline [--account UIN]] [--help] [--version]
// "--name=value" is accepted as well as "--name value".
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/service_options.hpp"
#include "export/export_formats.hpp"

namespace tessaly::archive {

// The formats and their words come from the export-format registry
// (export/export_formats.hpp).
// The word used on the command line: "json", "md", "xlsx", "html".
std::string_view format_word(ExportFormat format);

struct ArchiveArguments {
  std::optional<std::filesystem::path> endpoints_file;
  // Chosen formats in the canonical order above, without repeats. Default: all four.
  std::vector<ExportFormat> formats{all_export_formats.begin(), all_export_formats.end()};
  bool full = false;                   // read the whole feed again (count search), merged into the archive
  bool site = true;                    // write the offline archive (index.html) from the archive
  bool offline = false;                // export from an archive without logging in
  std::optional<std::string> account;  // with --offline: the account (uin) whose archive to use
  std::chrono::minutes wait{0};        // how long to keep waiting out the service's throttling
  bool write_capture_date = true;      // false: --no-exif
  int connections = 4;                 // pictures downloaded at a time
  long long max_items = default_max_items;  // the most feed items one run reads
  // --modules feed,posts: the keys of the content modules to read, in the
  // registry's order; empty: every module built.
  std::vector<std::string> modules;
  bool help = false;
  bool version = false;
};

// The most pictures downloaded at a time (and the default).
inline constexpr int max_picture_connections = 4;

// The largest --max-items accepted.
inline constexpr long long max_items_limit = 100000000;

// The longest --wait accepted: a day.
inline constexpr long long max_wait_minutes = 24 * 60;

struct ParsedArguments {
  ArchiveArguments arguments;
  std::string error;  // empty when the arguments are good
  bool ok() const { return error.empty(); }
};

// `args` are the arguments after the program name.
ParsedArguments parse_arguments(const std::vector<std::string>& args);

// Reads "json,md" style lists; unknown words, empty items and an empty list are errors.
// Returns the formats in canonical order, or the error text through `error`.
std::vector<ExportFormat> parse_formats(std::string_view list, std::string& error);

// The one-line synopsis, "usage: tessaly-archive ...".
std::string usage_line();
// The full --help text: synopsis, options, what the run does, exit statuses.
std::string help_text();
// "tessaly-archive {version}".
std::string version_text();

}  // namespace tessaly::archive
