// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/arguments.hpp"

#include <algorithm>
#include <charconv>

#include "core/settings.hpp"
#include "archive/exit_codes.hpp"
#include "archive/search_command.hpp"
#include "service/zone_headers.hpp"
#include "sync/module_registry.hpp"

namespace tessaly::archive {

// The same word is matched by parse_formats() and listed in its error messages, so a change in the
// table changes both.
std::string_view format_word(ExportFormat format) {
  return export_format(format).word;
}

namespace {

// "json, md, xlsx, html"
std::string format_words() {
  // Built from the table, so that the error messages name a new format without being edited.
  std::string words;
  for (const ExportFormatEntry& entry : export_formats) {
    if (!words.empty()) words += ", ";
    words += entry.word;
  }
  return words;
}

}  // namespace

// Returns the formats in the order of all_export_formats, each once, whatever the order and
// repeats in the list: "html,json,html" gives the same as "json,html". On an error the result is
// empty and `error` is set; `error` is not cleared on success, so the caller passes an empty one.
std::vector<ExportFormat> parse_formats(std::string_view list, std::string& error) {
  std::array<bool, all_export_formats.size()> chosen{};
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    // For "json,md" the first comma is at 4, which gives "json" and a next start of 5; no comma
    // follows, so the rest, "md", is the last word.
    const std::string_view word =
        list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Catches an empty list as well as ",json", "json,,md" and "json,". In the last case `start`
    // equals the length of the list, which substr still accepts.
    if (word.empty()) {
      error = "--formats needs a comma-separated list of " + format_words();
      return {};
    }
    // The comparison is exact: "JSON" or " md" with a space is unknown.
    const auto it = std::find_if(all_export_formats.begin(), all_export_formats.end(),
                                 [&](ExportFormat f) { return format_word(f) == word; });
    if (it == all_export_formats.end()) {
      error = "unknown format '" + std::string(word) + "' (use " + format_words() + ")";
      return {};
    }
    // The position in all_export_formats is the index into `chosen`, which the loop below relies
    // on.
    chosen[static_cast<std::size_t>(it - all_export_formats.begin())] = true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::vector<ExportFormat> formats;
  for (std::size_t i = 0; i < all_export_formats.size(); ++i) {
    if (chosen[i]) formats.push_back(all_export_formats[i]);
  }
  return formats;
}

namespace {

// Takes a whole decimal number from 1 to max_wait_minutes and gives nullopt for anything else.
std::optional<std::chrono::minutes> parse_minutes(const std::string& text) {
  long long minutes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
  // from_chars stops at the first character that is no digit, so the end has to be checked as
  // well: "30m" parses as 30 but is refused here. A number too large for the type comes back as an
  // error code, not as a wrapped value.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // Refusing 0 lets parse_arguments() take a wait above zero as the sign that --wait was given.
  if (minutes < 1 || minutes > max_wait_minutes) return std::nullopt;
  return std::chrono::minutes(minutes);
}

// Same rules as parse_minutes(), with max_items_limit as the upper bound.
std::optional<long long> parse_max_items(const std::string& text) {
  long long n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (n < 1 || n > max_items_limit) return std::nullopt;
  return n;
}

// Parsed straight into an int, so a number beyond its range is refused by from_chars before the
// bounds are looked at.
std::optional<int> parse_connections(const std::string& text) {
  int n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (n < 1 || n > max_picture_connections) return std::nullopt;
  return n;
}

// The module keys of "feed,posts", in the registry's order; unknown keys,
// empty items and an empty list are errors.
std::vector<std::string> parse_modules(std::string_view list, std::string& error) {
  // Read from the registry on each call, so a newly registered module is accepted and named in the
  // error message without a change here.
  std::vector<std::string> known;
  for (const auto& module : registered_modules()) known.emplace_back(module->key());
  std::string names;
  for (const std::string& key : known) names += (names.empty() ? "" : ", ") + key;
  std::vector<bool> chosen(known.size(), false);
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string_view word =
        list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
    // The list is split as in parse_formats(), but an empty item has no check of its own: it is
    // looked up like any other word and gets the same message as an unknown key.
    const auto it = std::find(known.begin(), known.end(), word);
    if (it == known.end()) {
      error = "--modules needs a comma-separated list of " + names;
      return {};
    }
    chosen[static_cast<std::size_t>(it - known.begin())] = true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // At least one key is chosen by now, so a successful result is not empty. parse_arguments()
  // depends on that to notice a second --modules.
  std::vector<std::string> modules;
  for (std::size_t i = 0; i < known.size(); ++i)
    if (chosen[i]) modules.push_back(known[i]);
  return modules;
}

}  // namespace

// Reads the arguments from left to right and returns at the first error; rules between options are
// checked after the loop. The list must not contain the program name, because any word that is
// neither an option nor an option's value is an error.
ParsedArguments parse_arguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  // Returns a copy of what was parsed so far with the error set, so options read before the
  // mistake are still filled in. A caller has to look at `error` before using the arguments.
  auto fail = [&](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };
  // These remember that an option appeared, which its value cannot tell: "--connections 4" asks
  // for the default yet still conflicts with --offline.
  bool formats_given = false;
  bool picture_option_given = false;
  bool max_items_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (name.rfind("--", 0) == 0) {
      // Splits "--formats=json,md" into the name and "json,md". Only the first '=' counts, so
      // "--endpoints=a=b.json" names the file "a=b.json". Short options are not split.
      const std::size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
    }
    // The value after '=' wins, even an empty one; otherwise the next argument is consumed by
    // advancing the loop's own `i`, also when it starts with a dash. Call it at most once per
    // option, since a second call would swallow another argument.
    auto take_value = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };

    if (name == "--help" || name == "-h") {
      if (value) return fail("--help takes no value");
      // Parsing goes on after --help and --version, so a wrong argument later in the line is still
      // reported.
      parsed.arguments.help = true;
    } else if (name == "--version") {
      if (value) return fail("--version takes no value");
      parsed.arguments.version = true;
    } else if (name == "--endpoints") {
      if (parsed.arguments.endpoints_file) return fail("--endpoints given twice");
      const auto file = take_value();
      // Only the name is checked here; the file is not opened.
      if (!file || file->empty()) return fail("--endpoints needs a file name");
      parsed.arguments.endpoints_file = std::filesystem::path(*file);
    } else if (name == "--formats") {
      if (formats_given) return fail("--formats given twice");
      formats_given = true;
      const auto list = take_value();
      if (!list) return fail("--formats needs a comma-separated list of " + format_words());
      std::string error;
      parsed.arguments.formats = parse_formats(*list, error);
      // The message, not an empty list, is what marks a failure.
      if (!error.empty()) return fail(error);
    } else if (name == "--modules") {
      // An empty list stands for "not given", so no separate flag is needed as for --formats.
      if (!parsed.arguments.modules.empty()) return fail("--modules given twice");
      const auto list = take_value();
      std::string error;
      // A missing value is passed on as an empty list, so that the message comes from
      // parse_modules() and names the known modules.
      parsed.arguments.modules = parse_modules(list.value_or(""), error);
      if (!error.empty()) return fail(error);
    } else if (name == "--no-exif") {
      if (value) return fail("--no-exif takes no value");
      parsed.arguments.write_capture_date = false;
      picture_option_given = true;
    } else if (name == "--connections") {
      const auto text = take_value();
      // A missing value and a bad number end in the same message. The option may be repeated, and
      // the last one counts.
      const auto n = text ? parse_connections(*text) : std::nullopt;
      if (!n)
        return fail("--connections needs a number from 1 to " + std::to_string(max_picture_connections));
      parsed.arguments.connections = *n;
      picture_option_given = true;
    } else if (name == "--full" || name == "--offline") {
      // One branch serves both flags; `name` puts the right one in the message.
      if (value) return fail(name + " takes no value");
      (name == "--full" ? parsed.arguments.full : parsed.arguments.offline) = true;
    } else if (name == "--no-site") {
      if (value) return fail("--no-site takes no value");
      parsed.arguments.site = false;
    } else if (name == "--account") {
      if (parsed.arguments.account) return fail("--account given twice");
      const auto uin = take_value();
      // Checked before it is stored, so a stored account always has the form is_account_uin()
      // accepts.
      if (!uin || !is_account_uin(*uin)) return fail("--account needs a QQ number (digits only)");
      parsed.arguments.account = *uin;
    } else if (name == "--max-items") {
      const auto text = take_value();
      const auto n = text ? parse_max_items(*text) : std::nullopt;
      if (!n) return fail("--max-items needs a number from 1 to " + std::to_string(max_items_limit));
      parsed.arguments.max_items = *n;
      max_items_given = true;
    } else if (name == "--wait") {
      const auto minutes = take_value();
      const auto parsed_minutes = minutes ? parse_minutes(*minutes) : std::nullopt;
      if (!parsed_minutes)
        return fail("--wait needs a number of minutes from 1 to " + std::to_string(max_wait_minutes));
      parsed.arguments.wait = *parsed_minutes;
    } else if (name.rfind('-', 0) == 0 && name != "-") {
      // For a long option the value has been cut off by now: "--foo=bar" is reported as '--foo'.
      return fail("unknown option '" + name + "'");
    } else {
      // A lone "-" ends up here too, as an argument and not as an option.
      return fail("unexpected argument '" + name + "'");
    }
  }
  // Checked only after all arguments are read, so "--full --offline" and "--offline --full" fail
  // alike. --formats and --no-site remain allowed with --offline, since they concern what is
  // written.
  const ArchiveArguments& a = parsed.arguments;
  if (a.offline && (a.full || a.wait.count() > 0 || max_items_given || !a.modules.empty()))
    return fail("--offline reads no feed: it takes no --full, --wait, --max-items or --modules");
  if (a.offline && picture_option_given)
    return fail("--offline downloads no picture: it takes no --no-exif or --connections");
  if (a.account && !a.offline)
    return fail("--account goes with --offline (a harvest uses the account that logs in)");
  return parsed;
}

// Written by hand, unlike the messages built by format_words() and parse_modules(): a new option
// or format has to be added here and in help_text().
std::string usage_line() {
  return "usage: tessaly-archive [--endpoints FILE] [--formats json,md,xlsx,html] [--full] "
         "[--wait MINUTES] [--max-items N] [--no-exif] [--connections N] [--no-site] [--modules LIST] "
         "[--offline [--account "
         "UIN]] "
         "[--help] [--version]\n";
}

std::string help_text() {
  // The limits and defaults in this text are plain words, while the error messages of
  // parse_arguments() take theirs from the constants. When a constant such as
  // max_picture_connections changes, the text has to be changed with it.
  return usage_line() +
         "\n"
         "Backs up a QQ Zone feed from a terminal: shows the login QR code, waits for the\n"
         "scan on the phone, harvests the feed into the account's archive\n"
         "(archive.sqlite in the account's directory) and exports the five lists\n"
         "(说说列表, 留言列表, 好友列表, 转发列表, 其他列表) of everything the archive holds,\n"
         "and the offline archive: index.html, which shows all of it in any browser\n"
         "without a network.\n"
         "\n"
         "The first run reads the whole feed. Later runs read only what is new (newest\n"
         "pages first, until a page brings nothing new); a run that ended early is\n"
         "taken up where it stopped.\n"
         "\n"
         "After each harvest every picture of the archived items not yet on disk is\n"
         "downloaded, in the largest size served, into pictures/<year>/ in the account's\n"
         "directory, named and dated by its item's post time; a picture that fails is\n"
         "tried again on the next run.\n"
         "\n"
         "Options:\n"
         "  --endpoints FILE   override service addresses from a JSON object file\n"
         "                     (the same file as `tessaly --endpoints`)\n"
         "  --formats LIST     comma-separated export formats out of json, md, xlsx, html\n"
         "                     (default: all four; html is written for the message lists only)\n"
         "  --full             read the whole feed again and merge it into the archive;\n"
         "                     items no longer found are kept and marked as deleted\n"
         "  --wait MINUTES     when the service stays busy, keep waiting with growing\n"
         "                     pauses, up to MINUTES in all, instead of stopping\n"
         "  --max-items N      stop a harvest once it has read N items (default 100000);\n"
         "                     the progress is kept and the next run goes on from there\n"
         "  --no-exif          do not write a capture date into downloaded JPEGs that lack one\n"
         "  --connections N    download at most N pictures at a time (1 to 4, default 4)\n"
         "  --modules LIST     comma-separated content modules to read: feed (the activity\n"
         "                     feed), posts (every 说说 whole, with its comments),\n"
         "                     albums (every photo and video in its original size),\n"
         "                     board (the message board), blogs (default: all of them)\n"
         "  --no-site          do not write the offline archive (index.html and site/ in\n"
         "                     the account's directory, readable in any browser)\n"
         "  --offline          no login and no request: export from the archive\n"
         "  --account UIN      with --offline: the account whose archive to export\n"
         "                     (needed when the output directory holds several)\n"
         "  -h, --help         show this help and exit\n"
         "  --version          show the version and exit\n"
         "\n"
         "The QR code is drawn on stderr and saved as qr.png in the working directory.\n"
         "Status lines and progress go to stderr; stdout gets one line per written file.\n"
         "Ctrl-C stops the run promptly.\n"
         "\n"
         "Exit status:\n" +
         exit_code_table() + search_help_text();
}

std::string version_text() {
  // Taken from a default-constructed Settings, so the version can be printed before any settings
  // are loaded.
  return "tessaly-archive " + Settings{}.version + "\n";
}

}  // namespace tessaly::archive
