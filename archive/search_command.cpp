// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/search_command.hpp"

#include <charconv>
#include <limits>

#include "archive/archive_choice.hpp"
#include "core/utf8.hpp"
#include "export/output_dir.hpp"
#include "archive/search_line.hpp"
#include "service/zone_headers.hpp"
#include "store/search.hpp"

namespace tessaly::archive {

namespace {

// Recognises, parses and runs the search form of the command line. is_search_command looks for the
// option, parse_search_arguments turns the words into SearchArguments or an error, and run_search
// chooses an archive, queries it and prints a line for each hit. The arguments are good only while
// ParsedSearch::error is empty, so that has to be checked before the search is run. Matches go to
// `out` and messages to `err`, which keeps the results usable in a pipe.
std::optional<int> parse_year(const std::string& text) {
  int year = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), year);
  // from_chars stops at the first character that is not a digit, so the end test refuses "202x";
  // the length test refuses "02021".
  if (error != std::errc{} || end != text.data() + text.size() || text.size() != 4) return std::nullopt;
  // This also refuses "-123", which is a number of four characters and passes the tests above.
  if (year < 1970) return std::nullopt;
  return year;
}

// space_length gives the length in bytes of the white space at i, or 0 for anything else, so a
// space of several bytes is stepped over whole. An empty text counts as blank.
bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t space = utf8::space_length(text, i);
    if (space == 0) return false;
    i += space;
  }
  return true;
}

}  // namespace

bool is_search_command(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // The second test includes the equals sign, so "--searching" does not count.
    if (arg == "--search" || arg.rfind("--search=", 0) == 0) return true;
  }
  return false;
}

ParsedSearch parse_search_arguments(const std::vector<std::string>& args) {
  ParsedSearch parsed;
  bool offline = false;
  bool searched = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Split at the first equals sign only: "--search=a=b" looks for "a=b".
    if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Prefers the text after the equals sign. Otherwise it takes the next argument and moves i
    // past it, so that the loop does not read the value as an option.
    auto take_value = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    // "--offline=x" carries a value and falls through to the last branch, as does a second
    // --search, --account or --year.
    if (name == "--offline" && !value) {
      offline = true;
    } else if (name == "--search" && !searched) {
      searched = true;
      const auto text = take_value();
      if (!text || is_blank(*text)) parsed.error = "--search needs a text (not only white space)";
      if (text) parsed.arguments.text = *text;
    } else if (name == "--account" && !parsed.arguments.account) {
      const auto uin = take_value();
      if (!uin || !is_account_uin(*uin)) parsed.error = "--account needs a QQ number (digits only)";
      parsed.arguments.account = uin;
    } else if (name == "--year" && !parsed.arguments.year) {
      const auto text = take_value();
      parsed.arguments.year = text ? parse_year(*text) : std::nullopt;
      if (!parsed.arguments.year) parsed.error = "--year needs a year such as 2021";
    } else {
      parsed.error = "--search goes with --offline, --account UIN and --year YYYY only (not '" + name + "')";
    }
    // The first error ends the parsing, so a later argument cannot overwrite its message.
    if (!parsed.error.empty()) return parsed;
  }
  // Tested after the loop because --offline may stand anywhere among the arguments.
  if (!offline) parsed.error = "--search reads the archive only: give --offline with it";
  return parsed;
}

std::string search_help_text() {
  return "\n"
         "Search:\n"
         "  tessaly-archive --offline --search TEXT [--account UIN] [--year YYYY]\n"
         "                     print the archived items whose text, comment or author name\n"
         "                     holds TEXT (Latin letters in any case), newest first, one a line:\n"
         "                     time, author, text (line breaks as \\n); exit 0 also when\n"
         "                     nothing matches\n";
}

int run_search(const SearchArguments& arguments, const std::filesystem::path& working_dir, std::ostream& out,
               std::ostream& err, bool out_is_terminal) {
  UserDirOptions dir_options;
  dir_options.working_dir = working_dir;
  const std::vector<ArchiveListing> found = find_archives(base_directory(dir_options));
  const ArchiveChoice choice = choose_archive(found, arguments.account);
  if (!choice.chosen) {
    if (!found.empty()) err << listing_lines(found);
    err << "tessaly-archive: " << choice.error << '\n';
    return 2;
  }
  try {
    Archive archive(choice.chosen->file, ArchiveAccess::read);
    SearchQuery query;
    query.text = arguments.text;
    query.filter.year = arguments.year;
    // The largest possible limit, so that one page holds all the hits and no paging is needed.
    query.limit = std::numeric_limits<std::int64_t>::max();
    // The search is complete before the first line is printed, so one that throws leaves `out`
    // empty and ends with code 2.
    const SearchPage page = search(archive, query);
    for (const SearchHit& hit : page.hits) out << search_line(hit, out_is_terminal) << '\n';
    if (page.hits.empty())
      err << "tessaly-archive: nothing matches \"" << shown_query(arguments.text) << "\"\n";
    return 0;
  } catch (const ArchiveError& e) {
    err << "tessaly-archive: " << e.what() << '\n';
    return 2;
  }
}

}  // namespace tessaly::archive
