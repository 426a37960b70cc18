// SPDX-License-Identifier: GPL-3.0-or-later
#include <cctype>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive/console.hpp"
#include "archive/progress_bar.hpp"

namespace tessaly::archive {
namespace {

using std::chrono::duration;
using std::chrono::seconds;

// Pins the exact text of the progress line and of the console that shows it. The formatting tests
// pass fixed counts and elapsed times, so no clock is involved. The console tests write to a
// string stream, and the second constructor argument chooses between a terminal, where the
// progress line is rewritten in place, and a pipe, which gets plain lines. The last test shares
// one console between four threads and parses the combined output afterwards.
TEST(ArchiveProgress, LineShowsPagesItemsRateAndTimeLeft) {
  // Worked through: 300 items in 6 s are 50 per second, and 3 pages in 6 s are 2 s each, so the 7
  // pages left need 14 s.
  EXPECT_EQ(format_progress({3, 10, 300}, duration<double>(6.0), false),
            "page 3/10   30.0%  300 items  50.0 items/s  0:14 left");
  // The bar is 10 cells wide, so 30% fills three of them.
  EXPECT_EQ(format_progress({3, 10, 300}, duration<double>(6.0), true, 10),
            "[\u2588\u2588\u2588\u2591\u2591\u2591\u2591\u2591\u2591\u2591]   30.0%  page 3/10  300 items  "
            "50.0 items/s  0:14 left");
}

TEST(ArchiveProgress, EdgeCases) {
  // Nothing done yet: no rate and no estimate.
  EXPECT_EQ(format_progress({0, 4, 0}, duration<double>(0.0), false), "page 0/4    0.0%  0 items");
  // A single page (a feed under 100 items) and a finished run.
  EXPECT_EQ(format_progress({1, 1, 42}, duration<double>(2.0), false),
            "page 1/1  100.0%  42 items  21.0 items/s  0:00 left");
  // No page count known yet counts as one page; more done than planned is clipped.
  EXPECT_EQ(format_progress({0, 0, 0}, duration<double>(1.0), false), "page 0/1    0.0%  0 items");
  EXPECT_EQ(format_progress({5, 3, 300}, duration<double>(3.0), false),
            "page 3/3  100.0%  300 items  100.0 items/s  0:00 left");
}

TEST(ArchiveProgress, Durations) {
  EXPECT_EQ(format_duration(seconds(0)), "0:00");
  EXPECT_EQ(format_duration(seconds(59)), "0:59");
  EXPECT_EQ(format_duration(seconds(61)), "1:01");
  // Hours appear only from 3600 s on, and the minutes then take two digits: 3662 s is 1:01:02,
  // while 61 s is 1:01.
  EXPECT_EQ(format_duration(seconds(3600 + 62)), "1:01:02");
  // A negative time is shown as zero.
  EXPECT_EQ(format_duration(seconds(-5)), "0:00");
}

TEST(ArchiveConsole, TerminalRewritesTheProgressLineAroundStatusLines) {
  std::ostringstream err;
  Console console(err, true);
  console.progress("page 1/3");
  console.progress("page 2/3");
  // The status line first clears the progress text, then ends with its own newline, and the latest
  // progress text is drawn again below it.
  console.line("[t] - [INFO] hello");
  // This ends the progress line with a newline and forgets it, so "after" is written with no clear
  // before it and no redraw behind it.
  console.end_progress();
  console.line("after");
  EXPECT_EQ(err.str(),
            "\r\x1b[Kpage 1/3"
            "\r\x1b[Kpage 2/3"
            "\r\x1b[K[t] - [INFO] hello\npage 2/3"
            "\n"
            "after\n");
}

TEST(ArchiveConsole, PipeGetsPlainLines) {
  std::ostringstream err;
  Console console(err, false);
  console.progress("page 1/3");
  console.line("[t] - [INFO] hello");
  console.progress("page 2/3");
  // Each progress text already ended with a newline on a pipe, so nothing is added here.
  console.end_progress();
  console.block("QR\nQR\n");
  EXPECT_EQ(err.str(), "page 1/3\n[t] - [INFO] hello\npage 2/3\nQR\nQR\n");
  EXPECT_EQ(err.str().find('\r'), std::string::npos);
}

TEST(ArchiveConsole, StatusSinkWritesTheStatusLineFormat) {
  std::ostringstream err;
  Console console(err, false);
  StatusLog::Options options;
  // A fixed clock makes the whole line predictable. The final 500 leaves no trace in the output,
  // which stops at seconds.
  options.clock = [] { return make_datetime(2024, 5, 6, 7, 8, 9, 500); };
  StatusLog log(options);
  log.add_sink(console.status_sink());
  log.log("获取成功！", "SUCCESS");
  // Without a level the entry is marked INFO.
  log.log("开始运行...");
  EXPECT_EQ(err.str(),
            "[2024-05-06 07:08:09] - [SUCCESS] 获取成功！\n"
            "[2024-05-06 07:08:09] - [INFO] 开始运行...\n");
}

TEST(ArchiveConsoleThreaded, LinesFromSeveralThreadsStayWhole) {
  std::ostringstream err;
  Console console(err, true);
  std::vector<std::thread> threads;
  // Thread 0 writes progress texts and the other three write 200 status lines each, which is the
  // 600 expected at the end.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&console, t] {
      for (int i = 0; i < 200; ++i) {
        std::ostringstream text;
        if (t == 0) {
          text << 'P' << i;
          console.progress(text.str());
        } else {
          text << 'L' << t << '-' << i;
          console.line(text.str());
        }
      }
    });
  }
  // All writers must be done before end_progress, so that its newline is the last character.
  for (auto& thread : threads) thread.join();
  console.end_progress();
  // The stream is a clean sequence of line clears, progress texts and whole
  // status lines: no text of one call ever lands inside another's.
  const std::string text = err.str();
  const std::string clear = "\r\x1b[K";
  std::size_t pos = 0;
  int status_lines = 0;
  // Moves the shared position past a run of digits and reports whether there was at least one.
  auto digits = [&] {
    const std::size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos > start;
  };
  // Each branch consumes some text or ends the test, so the loop terminates. A clear code landing
  // inside "L1-20" would break the digits or the newline expected there.
  while (pos < text.size()) {
    if (text.compare(pos, clear.size(), clear) == 0) {
      pos += clear.size();
    } else if (text[pos] == 'P') {
      ++pos;
      ASSERT_TRUE(digits()) << "at " << pos;
    } else if (text[pos] == 'L') {
      ++pos;
      ASSERT_TRUE(digits()) << "at " << pos;
      // If the text were cut short, pos could equal its size. Indexing a std::string there gives a
      // null character, so the check fails without reading past the end.
      ASSERT_EQ(text[pos++], '-');
      ASSERT_TRUE(digits()) << "at " << pos;
      ASSERT_EQ(text[pos++], '\n');
      ++status_lines;
    } else {
      ASSERT_EQ(text[pos], '\n');  // end_progress
      ASSERT_EQ(pos + 1, text.size());
      ++pos;
    }
  }
  EXPECT_EQ(status_lines, 600);
}

}  // namespace
}  // namespace tessaly::archive
