// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/arguments.hpp"

#include <gtest/gtest.h>

#include "archive/exit_codes.hpp"
#include "tessaly_version.hpp"

namespace tessaly::archive {
namespace {

using F = ExportFormat;

// Feeds argument lists to the command-line parser and compares the settings or the error text that
// come back. Accepted and refused command lines are kept as tables, each run through one loop that
// names the failing arguments. The last tests compare the help text with the table of exit codes
// and check that the codes themselves do not clash. No state is shared between the tests, so they
// can run in any order.
TEST(ArchiveArguments, DefaultsToAllFourFormats) {
  const auto parsed = parse_arguments({});
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.arguments.formats, (std::vector<F>{F::json, F::markdown, F::excel, F::html}));
  EXPECT_FALSE(parsed.arguments.endpoints_file.has_value());
  EXPECT_FALSE(parsed.arguments.help);
  EXPECT_FALSE(parsed.arguments.version);
  EXPECT_TRUE(parsed.arguments.site);
  // The site can be switched off with or without --offline, unlike the picture options, which
  // --offline refuses.
  EXPECT_FALSE(parse_arguments({"--no-site"}).arguments.site);
  EXPECT_FALSE(parse_arguments({"--offline", "--no-site"}).arguments.site);
}

TEST(ArchiveArguments, GoodCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::vector<F> formats;
    std::string endpoints;
    bool help;
    bool version;
  };
  const std::vector<F> all{F::json, F::markdown, F::excel, F::html};
  // Formats come back in a fixed order without repeats, whatever was typed: "md,json" gives json
  // then markdown, and "html,xlsx,html" gives excel then html. Values may follow a space or an
  // equals sign, and help and version may both be set.
  const Case cases[] = {
      {{"--formats", "md,json"}, {F::json, F::markdown}, "", false, false},
      {{"--formats=html,xlsx,html"}, {F::excel, F::html}, "", false, false},
      {{"--endpoints", "sim.json", "--formats", "xlsx"}, {F::excel}, "sim.json", false, false},
      {{"--endpoints=dir/e p.json"}, all, "dir/e p.json", false, false},
      {{"--help"}, all, "", true, false},
      {{"-h", "--version"}, all, "", true, true},
      {{"--version"}, all, "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto parsed = parse_arguments(c.args);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.arguments.formats, c.formats);
    // A missing option and an empty path look the same here. That loses nothing, since the parser
    // refuses an empty file name, as the table of bad lines shows.
    EXPECT_EQ(parsed.arguments.endpoints_file.value_or("").string(), c.endpoints);
    EXPECT_EQ(parsed.arguments.help, c.help);
    EXPECT_EQ(parsed.arguments.version, c.version);
  }
}

TEST(ArchiveArguments, BadCommandLinesNameTheProblem) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // Each row holds a fragment that the message must contain, not always the full text. The numbers
  // 0 and 5 lie just outside the range 1 to 4, and "2x" starts with a good digit but has a tail.
  // Format names are case sensitive, and an empty item such as the one in "json,,md" or after
  // "json," spoils the whole list.
  const Case cases[] = {
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"-x"}, "unknown option '-x'"},
      {{"backup"}, "unexpected argument 'backup'"},
      {{"--endpoints"}, "--endpoints needs a file name"},
      {{"--endpoints="}, "--endpoints needs a file name"},
      {{"--endpoints", "a.json", "--endpoints", "b.json"}, "given twice"},
      {{"--formats"}, "--formats needs"},
      {{"--formats", ""}, "--formats needs"},
      {{"--formats", "json,,md"}, "--formats needs"},
      {{"--formats", "json,"}, "--formats needs"},
      {{"--formats", "pdf"}, "unknown format 'pdf'"},
      {{"--formats", "JSON"}, "unknown format 'JSON'"},
      {{"--formats", "json", "--formats", "md"}, "given twice"},
      {{"--help=yes"}, "takes no value"},
      {{"--no-exif=1"}, "takes no value"},
      {{"--connections"}, "--connections needs a number from 1 to 4"},
      {{"--connections", "0"}, "--connections needs a number from 1 to 4"},
      {{"--connections", "5"}, "--connections needs a number from 1 to 4"},
      {{"--connections", "2x"}, "--connections needs a number from 1 to 4"},
      {{"--offline", "--no-exif"}, "--offline downloads no picture"},
      {{"--offline", "--connections=4"}, "--offline downloads no picture"},
      {{"--no-site=1"}, "--no-site takes no value"},
      {{"--modules"}, "--modules needs a comma-separated list of feed, posts, albums, board, blogs"},
      {{"--modules", "feed,,posts"}, "--modules needs"},
      {{"--modules", "photos"}, "--modules needs"},
      {{"--modules", "feed", "--modules", "posts"}, "given twice"},
      {{"--offline", "--modules", "feed"}, "takes no --full, --wait, --max-items or --modules"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto parsed = parse_arguments(c.args);
    ASSERT_FALSE(parsed.ok());
    // The search is for a substring, so wording around the fragment can change without breaking
    // the row.
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
  }
}

TEST(ArchiveArguments, ModulesAreReadInTheRegistrysOrder) {
  EXPECT_TRUE(parse_arguments({}).arguments.modules.empty());  // every module
  // A name repeated inside one list is dropped silently, so "posts,feed,posts" gives feed, posts.
  // Giving the option itself twice is an error.
  const auto chosen = parse_arguments({"--modules=posts,feed,posts"});
  ASSERT_TRUE(chosen.ok()) << chosen.error;
  EXPECT_EQ(chosen.arguments.modules, (std::vector<std::string>{"feed", "posts"}));
}

TEST(ArchiveArguments, PictureOptions) {
  const auto defaults = parse_arguments({});
  EXPECT_TRUE(defaults.arguments.write_capture_date);
  // The default is the top of the accepted range, and the value 1 below is the bottom of it.
  EXPECT_EQ(defaults.arguments.connections, 4);
  const auto chosen = parse_arguments({"--no-exif", "--connections=1"});
  ASSERT_TRUE(chosen.ok()) << chosen.error;
  EXPECT_FALSE(chosen.arguments.write_capture_date);
  EXPECT_EQ(chosen.arguments.connections, 1);
}

TEST(ArchiveArguments, HelpListsOptionsAndEveryExitCode) {
  const std::string help = help_text();
  // Searching backwards from position 0 can match only at the start, so this requires the usage
  // line to open the help text.
  EXPECT_EQ(help.rfind(usage_line(), 0), 0u);
  for (const char* option :
       {"--endpoints FILE", "--formats", "--no-exif", "--connections N", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  for (const ExitCode code : all_exit_codes) {
    // The spaces on both sides keep a code from matching inside a longer number: "  2 " is not
    // found in "  12 ". A code added to all_exit_codes without a row in the help fails here.
    const std::string row = "  " + std::to_string(to_int(code)) + " ";
    EXPECT_NE(help.find(row), std::string::npos) << row;
    EXPECT_NE(help.find(describe(code)), std::string::npos);
  }
  EXPECT_EQ(version_text(), std::string("tessaly-archive ") + kVersion + "\n");
}

TEST(ArchiveArguments, ExitCodesAreDistinct) {
  // Starting j at i + 1 compares each pair once and never a code with itself.
  for (std::size_t i = 0; i < all_exit_codes.size(); ++i)
    for (std::size_t j = i + 1; j < all_exit_codes.size(); ++j)
      EXPECT_NE(to_int(all_exit_codes[i]), to_int(all_exit_codes[j]));
  // These two values are fixed as numbers, because a calling shell sees only the number and takes
  // 0 for success.
  EXPECT_EQ(to_int(ExitCode::success), 0);
  EXPECT_EQ(to_int(ExitCode::usage), 2);
}

}  // namespace
}  // namespace tessaly::archive
