// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's command line:
//   tessaly [--endpoints FILE] [--demo] [--account UIN]
//           [--screenshot FILE.png [--route KEY] [--query TEXT]] [--help] [--version]
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <string>

namespace tessaly {

struct CommandLine {
  QString endpoints_file;   // empty: the built-in endpoint table
  QString screenshot_file;  // empty: run normally
  bool demo = false;        // the in-process service simulator
  QString account;          // open this account's archive at start, without a login
  QString route;            // with --screenshot: the view to show (default: GetContent)
  QString query;            // with --route Search: the text searched for
  bool help = false;
  bool version = false;
};

// Throws std::invalid_argument with a readable message for an unknown option,
// a missing value or an unknown route key.
CommandLine parse_command_line(const QStringList& arguments);

QString usage_text();

// What --help or --version prints, read from the raw arguments before Qt
// starts (neither needs a display); nullopt for any other command line.
std::optional<std::string> early_answer(int argc, const char* const* argv);

// True for the route keys the tab buttons carry.
bool is_route_key(const QString& key);

// True for the views --route can show: the tabs' lists and dashboard, and
// the search page and the timeline of the open archive.
bool is_screenshot_route(const QString& key);

}  // namespace tessaly
