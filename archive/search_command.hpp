// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// tessaly-archive --offline --search TEXT [--account UIN] [--year YYYY]:
// the matching items of an account's archive, newest first, one a line on
// stdout. No login and no request.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tessaly::archive {

struct SearchArguments {
  std::string text;
  std::optional<std::string> account;
  std::optional<int> year;
};

struct ParsedSearch {
  SearchArguments arguments;
  std::string error;  // empty when the arguments are good
};

// Whether the command line asks for a search (has --search).
bool is_search_command(const std::vector<std::string>& args);
ParsedSearch parse_search_arguments(const std::vector<std::string>& args);

// The --help lines of the search.
std::string search_help_text();

// Searches the archive of the account (or the only one) in the output
// directory that `working_dir` gives, chosen as --offline chooses it.
// Exit code 0 with or without matches (no match: one line on `err`); 2 when
// there is no archive to search or it cannot be read (the reason on `err`).
int run_search(const SearchArguments& arguments, const std::filesystem::path& working_dir, std::ostream& out,
               std::ostream& err, bool out_is_terminal);

}  // namespace tessaly::archive
