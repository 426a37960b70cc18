// SPDX-License-Identifier: GPL-3.0-or-later
// tessaly-archive --offline --search over fixture archives.
#include <gtest/gtest.h>

#include "../store/search_fixture.hpp"
#include "archive/run.hpp"
#include "archive/search_line.hpp"
#include "support/archive_command.hpp"
#include "support/files.hpp"

namespace tessaly::archive {
namespace {

namespace fs = std::filesystem;

using Output = test::CommandOutput;
using test::lines_of;

// Runs the offline search command over a small archive and checks its output lines, messages and
// exit codes. Before each test the fixture writes an archive for account 10000 into a scratch
// directory, and the run helper makes that directory the command's working directory. Matches are
// expected on stdout and messages on stderr. Some tests skip the command and call the line
// formatting functions with text made by hand.
class SearchCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "10000");
    test::write_search_fixture(Archive::file_in(dir_.path() / "10000"));
  }

  Output run(const std::vector<std::string>& args, bool terminal = false) {
    RunOptions base;
    base.working_dir = dir_.path();
    return test::run_archive(args, base, nullptr, terminal);
  }

  test::ScratchDir dir_;
};

TEST_F(SearchCommand, PrintsMatchesNewestFirst) {
  const Output result = run({"--offline", "--search", "雨"});
  EXPECT_EQ(result.code, 0);
  const auto lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 3u);
  // Only the start of this line is compared, while the next two are checked whole. The dates run
  // from 2024 down to 2019.
  EXPECT_EQ(lines[0].rfind("2024-02-28 08:00:00  小雨  say \"hi\"", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "2023-06-10 20:00:00  小雨  留言：下雨了记得带伞  评论：谢谢");
  EXPECT_EQ(lines[2], "2019-06-10 06:00:00  老王  雨");
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);  // not a terminal: no marks
  EXPECT_TRUE(result.err.empty());
}

TEST_F(SearchCommand, NoMatchSaysSoOnStderrAndSucceeds) {
  const Output result = run({"--offline", "--search=不存在的词"});
  EXPECT_EQ(result.code, 0);
  EXPECT_TRUE(result.out.empty());
  // Finding nothing is a success with one message, and stdout stays empty so that a pipe receives
  // no stray text.
  EXPECT_EQ(lines_of(result.err).size(), 1u);
}

TEST_F(SearchCommand, YearAndAccount) {
  const Output result = run({"--offline", "--search", "雨", "--year", "2023", "--account", "10000"});
  EXPECT_EQ(result.code, 0);
  // The year cuts the three matches for this word down to one.
  EXPECT_EQ(lines_of(result.out).size(), 1u);
  // An account without an archive is an error with code 2, unlike a search that finds nothing.
  EXPECT_EQ(run({"--offline", "--search", "雨", "--account", "99999"}).code, 2);
}

TEST_F(SearchCommand, ControlCharactersAreEscaped) {
  const Output result = run({"--offline", "--search", "爬山"});
  // The line break inside the post is printed as a backslash and n, so one match stays on one
  // line. Only the final newline is real.
  EXPECT_EQ(result.out, "2020-02-29 07:00:00  Zhang San  周末去爬山\\n100% 完成_任务\n");
  // Tab has a short escape, while other control bytes get two upper-case hex digits: 0x7f becomes
  // \x7F.
  EXPECT_EQ(escaped_text("a\tb\x01\x7f", {}, false), "a\\tb\\x01\\x7F");
}

// C1 controls and the marks that reorder text act on a terminal as C0
// controls do: each is shown as an escape, also inside a marked match.
TEST_F(SearchCommand, C1ControlsAndBidiMarksAreEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // In UTF-8 the C1 controls take two bytes, so C2 85 is U+0085. U+009B acts like ESC and a
  // bracket, so left alone it would turn the "[31m" after it into a colour change. U+00A0 also
  // starts with C2 but lies beyond the C1 range and must stay.
  for (const Case& c : std::vector<Case>{
           {"a\u202Eb", "a\\u202Eb"},
           {"x\xC2\x85y\xC2\x9B[31m", "x\\u0085y\\u009B[31m"},
           {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
           {"\u200E\u200F\u061C\u202A", "\\u200E\\u200F\\u061C\\u202A"},
           {"中文\u00A0é\u2014", "中文\u00A0é\u2014"},  // ordinary characters stay
           {"\xC2", "\xC2"},                            // a cut sequence passes as it is
       }) {
    EXPECT_EQ(escaped_text(c.text, {}, false), c.shown) << c.shown;
  }
  const std::string text = "ab\u202Ecd";
  // The range is a start and a length in bytes of the original text. Start 1 and length 5 cover b
  // (1 byte), U+202E (3 bytes) and c (1 byte). The escape grows to six characters but stays inside
  // the mark.
  EXPECT_EQ(escaped_text(text, {MatchRange{1, 5}}, true), "a\x1b[1;7mb\\u202Ec\x1b[0md");
}

TEST_F(SearchCommand, AModuleHitNamesItsSource) {
  SearchHit hit;
  hit.time = make_datetime(2022, 6, 10, 12, 0);
  hit.author_name = "访客";
  hit.text = "问候\u202E";
  hit.comment = "阿泽：谢谢";
  hit.source_title = "留言板";
  // The source title goes in brackets between the time and the author, and the comment follows its
  // label at the end. The text is escaped here too.
  EXPECT_EQ(search_line(hit, false), "2022-06-10 12:00:00  [留言板]  访客  问候\\u202E  评论：阿泽：谢谢");
}

TEST_F(SearchCommand, WhiteSpaceQueryIsRefused) {
  // The last query holds the ideographic space and the no-break space, so a test for ASCII white
  // space alone would let it through.
  for (const std::string& query : {std::string(" "), std::string("\t  \n"), std::string("\u3000\u00A0")}) {
    const Output result = run({"--offline", "--search", query});
    EXPECT_EQ(result.code, 2);
    EXPECT_TRUE(result.out.empty());
    EXPECT_NE(result.err.find("--search needs a text"), std::string::npos) << result.err;
  }
}

// A long query is cut in the message: its first 80 characters and "…".
TEST_F(SearchCommand, LongQueryIsCutInMessages) {
  // The limit counts characters, not bytes: the first character takes three bytes but counts as
  // one, which leaves room for 79 of the letters q.
  const std::string query = "无" + std::string(100 * 1024, 'q');
  const Output result = run({"--offline", "--search", query});
  EXPECT_EQ(result.code, 0);
  ASSERT_EQ(lines_of(result.err).size(), 1u);
  // The query is over 100 KB, so this bound fails if it is repeated in full anywhere in the
  // message.
  EXPECT_LT(result.err.size(), 200u);
  EXPECT_NE(result.err.find("\"无" + std::string(79, 'q') + "…\""), std::string::npos) << result.err;
}

TEST_F(SearchCommand, MarksMatchesOnATerminal) {
  // Matching ignores case, and the marked text keeps the spelling of the post.
  const Output result = run({"--offline", "--search", "world"}, true);
  EXPECT_NE(result.out.find("Hello \x1b[1;7mWorld\x1b[0m"), std::string::npos) << result.out;
}

TEST_F(SearchCommand, SeveralArchivesNeedAnAccount) {
  // The second archive is opened for writing in a block of its own, so it is closed again before
  // the command runs.
  fs::create_directories(dir_.path() / "20000");
  { Archive other(Archive::file_in(dir_.path() / "20000"), ArchiveAccess::write); }
  const Output result = run({"--offline", "--search", "雨"});
  EXPECT_EQ(result.code, 2);
  EXPECT_NE(result.err.find("--account"), std::string::npos);
  // Naming the account settles the choice. This archive has no posts, so the search finds nothing
  // and still succeeds.
  EXPECT_EQ(run({"--offline", "--search", "雨", "--account", "20000"}).code, 0);
}

TEST_F(SearchCommand, BadArguments) {
  // The rows cover a search without --offline, a missing search text, a year of two digits, an
  // account that is not a number, and an export option that does not go with a search.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--search", "雨"},
           {"--offline", "--search"},
           {"--offline", "--search", "雨", "--year", "23"},
           {"--offline", "--search", "雨", "--account", "abc"},
           {"--offline", "--search", "雨", "--formats", "json"},
       }) {
    const Output result = run(args);
    EXPECT_EQ(result.code, 2) << args.back();
    EXPECT_FALSE(result.err.empty());
  }
}

}  // namespace
}  // namespace tessaly::archive
