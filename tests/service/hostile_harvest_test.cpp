// SPDX-License-Identifier: GPL-3.0-or-later
// The harvest against a hostile feeds service: every answer that used to
// lose items silently, leak a cookie or flood the log.
#include <gtest/gtest.h>

#include <string>

#include "service/harvest.hpp"
#include "service/safe_text.hpp"
#include "support/hostile_feed.hpp"
#include "support/local_server.hpp"
#include "support/service_fixtures.hpp"

using namespace tessaly;
using namespace std::chrono_literals;
using tessaly::test::HostileFeed;
using tessaly::test::LogCapture;
using tessaly::test::PageMode;
using tessaly::test::RecordingObserver;

namespace {

struct HostileRun {
  HostileFeed& feed;
  ServiceOptions options;
  LoginSession session;
  LogCapture log;
  RecordingObserver observer;
  std::vector<std::string> traces;
  HarvestOutcome outcome = HarvestOutcome::failed;

  explicit HostileRun(HostileFeed& f) : feed(f) {
    feed.start();
    options = test::quick_options(feed.endpoints());
    options.trace = [this](std::string_view line) { traces.emplace_back(line); };
    feed.log_in(session);
  }
  HostileRun& go() {
    outcome = run_harvest(options, session, log.log(), observer, {});
    return *this;
  }
  bool logged(const std::string& text, const std::string& type) const {
    for (const auto& m : log.messages(type))
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  void expect_no_secret_anywhere() const {
    for (const auto& m : log.messages()) {
      EXPECT_EQ(m.find("SECRET"), std::string::npos) << "a log line holds a cookie value";
      EXPECT_EQ(m.find('\x1b'), std::string::npos) << "a log line holds an escape character";
    }
    for (const auto& t : traces) EXPECT_EQ(t.find("SECRET"), std::string::npos);
  }
};

}  // namespace

TEST(HostileHarvest, ExpiredLoginStopsAtOnceAndKeepsWhatWasRead) {
  HostileFeed feed(350);
  feed.modes[200] = PageMode::expired;
  HostileRun run(feed);
  run.go();
  ASSERT_EQ(run.outcome, HarvestOutcome::finished);
  ASSERT_TRUE(run.observer.finished());
  const HarvestSummary summary = run.observer.summary();
  EXPECT_EQ(summary.end, HarvestEnd::login_expired);
  EXPECT_EQ(run.observer.message_total(), 200u);
  EXPECT_TRUE(run.logged("登录已失效", "ERROR"));
  EXPECT_FALSE(run.logged("获取成功", "SUCCESS"));
  // No retries of an answer that will not pass, no further pages (beyond
  // the one downloaded ahead).
  EXPECT_LE(feed.feeds_requests(), 24 + 4);
}

TEST(HostileHarvest, ExpiredLoginDuringTheCountSearch) {
  HostileFeed feed(350);
  feed.probe_body =
      R"(_Callback({"code":-3000,"subcode":-4001,"message":"请先登录空间","default":0,"data":{}});)";
  HostileRun run(feed);
  run.go();
  ASSERT_TRUE(run.observer.finished());
  EXPECT_EQ(run.observer.summary().end, HarvestEnd::login_expired);
  EXPECT_EQ(run.observer.message_total(), 0u);
}

// Pages inside the known count that come without their items are lost
// pages (retried first), never empty pages of a successful harvest.
TEST(HostileHarvest, PagesThatShouldHoldItemsAndDoNotAreLost) {
  test::LocalServer elsewhere;
  int elsewhere_requests = 0;
  std::string elsewhere_cookie;
  elsewhere.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    ++elsewhere_requests;
    elsewhere_cookie += req.get_header_value("Cookie");
    res.set_content("_Callback({});", "text/plain");
  });
  elsewhere.start();

  const PageMode modes[] = {PageMode::itemless, PageMode::redirect, PageMode::oversized};
  for (const PageMode mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    HostileFeed feed(350);
    feed.modes[100] = mode;
    feed.redirect_to = elsewhere.url("/steal");
    HostileRun run(feed);
    run.options.timeouts.feeds.max_body = mebibytes(2);
    run.go();
    ASSERT_TRUE(run.observer.finished());
    const HarvestSummary summary = run.observer.summary();
    EXPECT_EQ(summary.end, HarvestEnd::pages_lost);
    EXPECT_EQ(summary.pages_lost, 1);
    EXPECT_EQ(summary.pages_read, 3);
    EXPECT_TRUE(run.logged("获取完成，但有 1 页获取失败", "ERROR"));
    EXPECT_FALSE(run.logged("获取成功", "SUCCESS"));
    run.expect_no_secret_anywhere();
  }
  EXPECT_EQ(elsewhere_requests, 0);
  EXPECT_TRUE(elsewhere_cookie.empty()) << "a cookie reached another origin";
}

// An item nested too deep to parse costs that item, not its page: the
// page's other items are read, and the lost one is reported with its page.
TEST(HostileHarvest, AnUnreadableItemIsReportedAndTheRestOfItsPageRead) {
  HostileFeed feed(350);
  feed.modes[100] = PageMode::nested;
  HostileRun run(feed);
  run.go();
  ASSERT_TRUE(run.observer.finished());
  const HarvestSummary summary = run.observer.summary();
  EXPECT_EQ(summary.end, HarvestEnd::items_lost);
  EXPECT_EQ(summary.items_lost, 1);
  EXPECT_EQ(summary.pages_lost, 0);
  EXPECT_EQ(summary.messages, 350);
  EXPECT_TRUE(run.logged("第 1 页：1 条内容未能读取", "ERROR"));
  EXPECT_TRUE(run.logged("获取完成，但有 1 条内容未能读取", "ERROR"));
  EXPECT_FALSE(run.logged("获取成功", "SUCCESS"));
}

TEST(HostileHarvest, RetriesAreAnnouncedWithWhatFailed) {
  HostileFeed feed(350);
  feed.modes[100] = PageMode::itemless;
  HostileRun run(feed);
  run.go();
  // Three notices for page 1, each before its wait, on the harvest's thread.
  EXPECT_TRUE(run.logged("第 1 页获取失败，1 秒后重试（第 1/3 次）", "WARNING"));
  EXPECT_TRUE(run.logged("第 1 页获取失败，1 秒后重试（第 3/3 次）", "WARNING"));
  bool traced = false;
  for (const auto& t : run.traces) {
    EXPECT_EQ(t.find("create_card_list_view"), std::string::npos) << t;
    traced = traced || t.find("page 1") != std::string::npos;
  }
  EXPECT_TRUE(traced);
}

TEST(HostileHarvest, AFeedWithItemsAtEveryOffsetStopsWhenPagesRepeat) {
  HostileFeed feed(250);
  feed.every_offset_has_items = true;
  HostileRun run(feed);
  run.go();
  ASSERT_TRUE(run.observer.finished());
  const HarvestSummary summary = run.observer.summary();
  EXPECT_EQ(summary.count, count_search_upper);
  EXPECT_TRUE(summary.stopped_repeating);
  EXPECT_LT(feed.feeds_requests(), 40);
  EXPECT_TRUE(run.logged("页没有新的内容，已停止获取", "WARNING"));
  EXPECT_GE(run.observer.message_total(), 250u);
}

TEST(HostileHarvest, ServiceTextReachesTheLogOnlyMadeHarmless) {
  HostileFeed feed(150);
  // Clear screen, a window title, an OSC 52 clipboard write, the echoed
  // cookie header and a lot of filler.
  feed.probe_body = std::string("\x1b[2J\x1b]0;owned\x07\x1b]52;c;ZWNobyBoaQ==\x07") +
                    "Cookie: p_skey=" + HostileFeed::secret_p_skey + "; skey=@SECRET-SKEY\n" +
                    std::string(3 * 1024 * 1024, 'z');
  HostileRun run(feed);
  // The raw answer is logged only with the debug switch, at DEBUG.
  run.options.is_debug = true;
  run.go();
  ASSERT_TRUE(run.observer.finished());
  run.expect_no_secret_anywhere();
  bool shown = false;
  for (const auto& m : run.log.messages("DEBUG")) {
    if (m.find("\\x1B[2J") == std::string::npos) continue;
    shown = true;
    EXPECT_LE(m.size(), kLoggedTextLimit + 100);
    EXPECT_NE(m.find("字节未显示"), std::string::npos);
  }
  EXPECT_TRUE(shown);
  for (const auto& m : run.log.messages("INFO")) EXPECT_EQ(m.find("\\x1B[2J"), std::string::npos);
}

TEST(SafeText, EscapesControlsAndCuts) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain 中文", "plain 中文"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {"bell\x07 del\x7f", "bell\\x07 del\\x7F"},
      {"c1 \xc2\x9b"
       "2J",
       "c1 \\u009B2J"},
      {"bidi \xe2\x80\xae"
       "evil",
       "bidi \\u202Eevil"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable_excerpt(c.in), c.out);
  EXPECT_EQ(printable_excerpt(std::string(30, 'x'), 10), "xxxxxxxxxx…（另有 20 字节未显示）");
  // Never cut inside a character.
  EXPECT_EQ(printable_excerpt("中文字", 7), "中文…（另有 3 字节未显示）");
  EXPECT_EQ(without_secrets("a=S1; b=S2; c=S1", {"S1", "S2", ""}), "a=***; b=***; c=***");
}

// A service that keeps answering pages of new items: the harvest stops at
// its item limit with a WARNING, having asked for no page beyond it.
TEST(HostileHarvest, EndlessFeedStopsAtTheItemLimit) {
  HostileFeed feed(250);
  feed.endless = true;
  HostileRun run(feed);
  run.options.max_items = 1000;
  run.go();
  ASSERT_EQ(run.outcome, HarvestOutcome::finished);
  ASSERT_TRUE(run.observer.finished());
  const HarvestSummary summary = run.observer.summary();
  EXPECT_TRUE(summary.stopped_at_limit);
  EXPECT_EQ(summary.end, HarvestEnd::pages_lost);
  EXPECT_EQ(summary.count, count_search_upper);  // every probe found items
  EXPECT_GE(run.observer.message_total(), 1000u);
  EXPECT_LT(run.observer.message_total(), 1100u);
  EXPECT_TRUE(run.logged("达到单次获取的上限", "WARNING"));
  EXPECT_FALSE(run.logged("获取成功", "SUCCESS"));
  // The count search's probes, ten pages and at most the two read ahead.
  EXPECT_LE(feed.feeds_requests(), 24 + 10 + 2);
}
