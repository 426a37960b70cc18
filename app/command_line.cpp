// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.hpp"

#include <algorithm>

#include "tessaly_version.hpp"
#include "model/list_registry.hpp"

namespace tessaly {

namespace {

// Turns the program's arguments into a CommandLine and knows which route keys exist.
// parse_command_line walks the arguments once, then checks the rules that span two options, and
// reports a mistake as std::invalid_argument. early_answer runs the same parser for help and
// version but swallows that exception, leaving the mistake to a later parse.
const QStringList& route_keys() {
  static const QStringList keys = [] {
    QStringList all{"GetContent"};
    for (const ListEntry& list : content_lists)
      all.append(QString::fromUtf8(list.key.data(), list.key.size()));
    all.append({"Pictures", "AllItems", "Logout", "Github"});
    return all;
  }();
  return keys;
}

}  // namespace

bool is_route_key(const QString& key) {
  return route_keys().contains(key);
}

// Differs from is_route_key in both directions: it adds views that have no tab of their own and
// refuses Logout and Github, which show no view to capture.
bool is_screenshot_route(const QString& key) {
  if (key == "Search" || key == "Timeline" || key == "AllPictures") return true;
  if (key == "Posts" || key == "Albums" || key == "Board" || key == "Blogs")
    return true;  // the content modules' views
  return is_route_key(key) && key != "Logout" && key != "Github";
}

// The keys listed under --route are written by hand, so a change to is_screenshot_route or the
// list registry has to be repeated here.
QString usage_text() {
  return QStringLiteral(
      "Usage: tessaly [--endpoints FILE] [--demo] [--account UIN]\n"
      "               [--screenshot FILE.png [--route KEY] [--query TEXT]] [--help] [--version]\n"
      "  --endpoints FILE   override entries of the endpoint table from a JSON object\n"
      "  --demo             run against the built-in service simulator (no QQ account needed)\n"
      "  --account UIN      open the archive of account UIN from the output directory at\n"
      "                     start: its dashboard, lists and picture wall, with no login\n"
      "  --screenshot FILE  save a PNG of the window once start-up has settled, then exit\n"
      "                     (with --demo: after the login and the harvest)\n"
      "  --route KEY        with --screenshot: the view to show, one of GetContent, User,\n"
      "                     Leave, Friends, Forward, Other, Pictures, AllItems,\n"
      "                     AllPictures, Search, Timeline, Posts, Albums, Board,\n"
      "                     Blogs\n"
      "  --query TEXT       with --route Search: the text to search for\n"
      "  -h, --help         show this help and exit\n"
      "  --version          show the version and exit\n"
      "Exit status: 0 closed normally; 1 the window, the demo service or the screenshot failed;\n"
      "  2 bad arguments or endpoints file; 3 no display to open the window on (back up with\n"
      "  tessaly-archive in a terminal; take screenshots under xvfb-run)\n");
}

CommandLine parse_command_line(const QStringList& arguments) {
  CommandLine result;
  // Takes the argument after the option and advances the loop's own index, so the value is not
  // parsed as an option next. Whatever follows is taken as it stands: in "--screenshot --demo" the
  // file is named "--demo" and demo mode stays off.
  auto value_of = [&](int& i, const QString& option) {
    if (i + 1 >= arguments.size()) throw std::invalid_argument(option.toStdString() + " needs a value");
    return arguments.at(++i);
  };
  // Starts at 1 because the first argument is the program itself. When an option is repeated, the
  // last value wins.
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments.at(i);
    if (arg == "--endpoints") {
      result.endpoints_file = value_of(i, arg);
    } else if (arg == "--screenshot") {
      result.screenshot_file = value_of(i, arg);
    } else if (arg == "--route") {
      result.route = value_of(i, arg);
      if (!is_screenshot_route(result.route))
        throw std::invalid_argument("unknown route key \"" + result.route.toStdString() + "\"");
    } else if (arg == "--query") {
      result.query = value_of(i, arg);
    } else if (arg == "--account") {
      result.account = value_of(i, arg);
      // std::all_of is true for an empty range, so an empty value needs its own test.
      const bool digits =
          !result.account.isEmpty() &&
          std::all_of(result.account.begin(), result.account.end(), [](QChar c) { return c.isDigit(); });
      if (!digits) throw std::invalid_argument("--account needs a QQ number (digits only)");
    } else if (arg == "--demo") {
      result.demo = true;
    } else if (arg == "--help" || arg == "-h") {
      result.help = true;
    } else if (arg == "--version") {
      result.version = true;
    } else {
      throw std::invalid_argument("unknown option \"" + arg.toStdString() + "\"");
    }
  }
  // Checked after the loop so that the two options may come in either order.
  if (!result.route.isEmpty() && result.screenshot_file.isEmpty())
    throw std::invalid_argument("--route only goes with --screenshot");
  // Together with the check above, --query needs --screenshot as well. An empty text counts as no
  // --query at all.
  if (!result.query.isEmpty() && result.route != "Search")
    throw std::invalid_argument("--query only goes with --route Search");
  return result;
}

std::optional<std::string> early_answer(int argc, const char* const* argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  try {
    const CommandLine command_line = parse_command_line(arguments);
    // Reached only if the whole command line parses, so "--help --foo" gives no early answer. Help
    // wins when both help and version are asked for.
    if (command_line.help) return usage_text().toStdString();
    if (command_line.version) return std::string("tessaly ") + kVersion + "\n";
  } catch (const std::invalid_argument&) {
    // Qt's own options, or a mistake: the usual path reports it.
  }
  return std::nullopt;
}

}  // namespace tessaly
