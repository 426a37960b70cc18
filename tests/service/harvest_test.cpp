// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "service/harvest.hpp"
#include "service/zone_headers.hpp"
#include "support/local_server.hpp"
#include "support/service_fixtures.hpp"
#include "support/sim_session.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

using namespace tessaly;
using namespace std::chrono_literals;
using tessaly::test::LogCapture;
using tessaly::test::quick_options;
using tessaly::test::RecordingObserver;

namespace {

// Harness::feeds() picks out the simulator's recorded requests by this path, so requests to other
// paths do not enter the counts.
const std::string feeds_path = "/proxy/domain/ic2.qzone.qq.com/cgi-bin/feeds/feeds2_html_pav_all";

sim::SimulatorOptions feed_of(std::size_t size) {
  sim::SimulatorOptions so;
  so.feed.size = size;
  return so;
}

// One simulated service with a logged-in session, options pointing at it, and captured logs and
// traces. The trace callback holds a pointer to this object, so a Harness has to stay where it was
// built; the mutex member already rules out copying and moving.
struct Harness {
  sim::ZoneSimulator simulator;
  ServiceOptions options;
  LoginSession session;
  LogCapture log;
  // Guards traces, which the callback may fill from another thread than the test's.
  std::mutex trace_mutex;
  std::vector<std::string> traces;

  // The order matters: the simulator runs before its endpoints are copied into the options, and
  // the login comes last because it needs the running service.
  explicit Harness(sim::SimulatorOptions so = {}) : simulator(std::move(so)) {
    simulator.start();
    options = quick_options(simulator.endpoints());
    options.trace = [this](std::string_view line) {
      std::lock_guard lock(trace_mutex);
      traces.emplace_back(line);
    };
    test::log_in(session, simulator);
  }

  std::vector<sim::RecordedRequest> feeds() const { return simulator.requests_to(feeds_path); }

  // Offsets of the requests for `count` items, in order.
  std::vector<long long> offsets(const std::string& count = "100") const {
    // The count parameter tells the two kinds of request apart: the harvest asks for pages of 100
    // and the count search probes with 10. Retries are separate requests, so a page that was
    // retried shows its offset several times.
    std::vector<long long> out;
    for (const auto& r : feeds())
      if (r.query_value("count") == count) out.push_back(std::stoll(*r.query_value("offset")));
    return out;
  }

  // Runs a whole harvest against the simulator. By default nothing cancels it, and the empty
  // parser leaves the pages to the harvest's own parsing.
  HarvestOutcome harvest(RecordingObserver& observer, const CancelToken& cancel = {},
                         const PageParser& parser = {}) {
    return run_harvest(options, session, log.log(), observer, cancel, parser);
  }

  // Nothing this harness printed or logged holds a cookie value.
  void expect_no_secrets() {
    const std::string secret = simulator.p_skey();
    for (const auto& m : log.messages())
      EXPECT_EQ(m.find(secret), std::string::npos) << "a log line holds p_skey";
    std::lock_guard lock(trace_mutex);
    for (const auto& t : traces) EXPECT_EQ(t.find(secret), std::string::npos) << "a trace holds p_skey";
  }
};

// The type and text of the last log entry, which is how a harvest's closing line is checked. With
// nothing logged it returns an empty vector, so the comparison fails instead of back() being
// called on an empty list.
std::vector<std::string> ending(const LogCapture& log) {
  const auto entries = log.entries();
  if (entries.empty()) return {};
  return {entries.back().type, entries.back().message};
}

}  // namespace

TEST(Feeds, QueryStringHeadersAndCookies) {
  Harness h(feed_of(5));
  const auto response = get_message(h.options, h.session, 0, 100);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);

  const auto requests = h.feeds();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  // The token is computed from the p_skey cookie by bkn(), so the expected query has to be built
  // from the simulator's own value.
  const std::string g_tk = std::to_string(bkn(h.simulator.p_skey()));
  // The raw string is compared whole, which fixes the order of the parameters, the empty ones and
  // g_tk appearing twice. A parsed map would hide all of these.
  EXPECT_EQ(r.raw_query,
            "uin=123456789&begin_time=&end_time=&getappnotification=1&getnotifi=1&has_get_key=0"
            "&offset=0&set=0&count=100&useutf8=1&outputhtmlfeed=1&scope=1&format=jsonp&g_tk=" +
                g_tk + "&g_tk=" + g_tk);
  EXPECT_EQ(r.query_values("g_tk"), (std::vector<std::string>{g_tk, g_tk}));

  for (const auto& [name, value] : headers(h.options.endpoints)) EXPECT_EQ(r.header(name), value) << name;
  EXPECT_EQ(r.header("authority"), "127.0.0.1");

  // Only the names are compared, and sorted first, so the order of the cookies in the header does
  // not matter.
  std::vector<std::string> cookie_names;
  for (const auto& [k, v] : r.cookies) cookie_names.push_back(k);
  std::sort(cookie_names.begin(), cookie_names.end());
  EXPECT_EQ(cookie_names, (std::vector<std::string>{"p_skey", "p_uin", "skey", "uin"}));
}

TEST(Feeds, NoResponseMarkerAndMissingSession) {
  Endpoints e = default_endpoints();
  // Nothing listens on this port, so the connection fails. That gives an empty result, whereas a
  // session without the needed cookies throws before it can ask.
  e.profile_host = "http://127.0.0.1:" + std::to_string(test::unused_port());
  LoginSession session;
  session.set_user_cookies({{"p_skey", "k"}, {"uin", "o0123"}});
  EXPECT_FALSE(get_message(quick_options(e), session, 0, 10).has_value());

  LoginSession empty;
  EXPECT_THROW(get_message(quick_options(e), empty, 0, 10), std::runtime_error);
  LoginSession no_skey;
  no_skey.set_user_cookies({{"uin", "o0123"}});
  EXPECT_THROW(get_message(quick_options(e), no_skey, 0, 10), std::runtime_error);
}

// The search halves the offsets from 0 to 10,000,000 until it finds the last one that still has an
// item. The total is therefore an offset, not a number of items: 250 items give 249, and an empty
// feed gives -1. Halving ten million takes 23 or 24 probes, since 2^23 is about 8.4 million and
// 2^24 about 16.8 million.
TEST(CountSearch, FindsTheLastOffset) {
  struct Case {
    std::size_t size;
    long long total;
    int probes;
  };
  for (const Case c : {Case{0, -1, 23}, Case{100, 99, 23}, Case{250, 249, 23}, Case{350, 349, 24}}) {
    SCOPED_TRACE("feed of " + std::to_string(c.size));
    Harness h(feed_of(c.size));
    const MessageCount count = get_message_count(h.options, h.session, h.log.log());
    EXPECT_EQ(count.total, c.total);
    EXPECT_TRUE(count.complete);
    EXPECT_EQ(count.probes, c.probes);
    // One request for each probe, so nothing was retried or asked twice. The first lies in the
    // middle of the range.
    EXPECT_EQ(h.offsets("10").size(), static_cast<std::size_t>(c.probes));
    EXPECT_EQ(h.offsets("10").front(), 5000000);

    // One line per probe, the last one with the result.
    std::vector<std::string> lines;
    for (const auto& m : h.log.messages("INFO"))
      if (m.rfind("获取消息列表数量中... 当前 - Total: ", 0) == 0) lines.push_back(m);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.probes));
    EXPECT_EQ(lines.back(), "获取消息列表数量中... 当前 - Total: " + std::to_string(c.total));
    // The raw answer of a probe past the end is no status line.
    EXPECT_FALSE(h.log.any_contains("_Callback("));
  }
}

TEST(CountSearch, TheRawAnswerIsLoggedAtDebugOnlyWithTheDebugSwitch) {
  Harness h(feed_of(100));
  h.options.is_debug = true;
  get_message_count(h.options, h.session, h.log.log());
  // The answers are looked for by their callback name. They have to show up at DEBUG and stay out
  // of INFO even with the switch on.
  bool at_debug = false;
  for (const auto& m : h.log.messages("DEBUG"))
    at_debug = at_debug || m.find("_Callback(") != std::string::npos;
  EXPECT_TRUE(at_debug);
  for (const auto& m : h.log.messages("INFO")) EXPECT_EQ(m.find("_Callback("), std::string::npos);
}

TEST(CountSearch, AServiceThatAlwaysHasItemsGivesTheUpperBound) {
  sim::SimulatorOptions so = feed_of(20);
  // Each probe now finds items whatever its offset, although the feed holds 20. The search keeps
  // moving up and ends at 10,000,000, the top of its range.
  so.always_img = true;
  Harness h(so);
  const MessageCount count = get_message_count(h.options, h.session, h.log.log());
  EXPECT_EQ(count.total, 10000000);
  EXPECT_EQ(count.probes, 24);
}

TEST(CountSearch, AFailingProbeReturnsTheCurrentEstimate) {
  for (const bool debug : {false, true}) {
    sim::SimulatorOptions so = feed_of(250);
    // The fault hits requests at offset 5,000,000 with a count of 10, which is the first probe.
    // The -1 keeps it from wearing off, so the retries fail as well.
    so.faults[5000000] = {sim::FaultKind::server_error, -1, 10};
    Harness h(so);
    h.options.is_debug = debug;
    const MessageCount count = get_message_count(h.options, h.session, h.log.log());
    // The estimate at that point is the offset of the probe that failed. Callers have to look at
    // complete before they take the total for a real count.
    EXPECT_EQ(count.total, 5000000);
    EXPECT_FALSE(count.complete);
    EXPECT_EQ(h.offsets("10").size(), 4u);  // the probe and its three retries
    // The ERROR line appears only with the debug switch, while the trace is written either way.
    EXPECT_EQ(h.log.messages("ERROR").size(), debug ? 1u : 0u);
    EXPECT_EQ(h.traces.size(), 1u);
  }
}

TEST(CountSearch, ATransientProbeFailureIsRetried) {
  sim::SimulatorOptions so = feed_of(250);
  // Here the fault wears off after two answers, so the third request for the same offset succeeds
  // and the search goes on.
  so.faults[5000000] = {sim::FaultKind::throttle, 2, 10};
  Harness h(so);
  const MessageCount count = get_message_count(h.options, h.session, h.log.log());
  EXPECT_EQ(count.total, 249);
  EXPECT_TRUE(count.complete);
  EXPECT_EQ(count.probes, 23);
  // Retries are requests but not probes: 23 probes and two repeats of the first make 25.
  EXPECT_EQ(h.offsets("10").size(), 25u);
}

TEST(Progress, LineAndFraction) {
  struct Case {
    // i is the current page and pages the index of the last one, both counted from 0, while count
    // is the last offset. The percentage is i / pages, but the total shown is count / 100 rounded
    // to the nearest whole number, halves going to the even one. The two can differ: with a count
    // of 350 the last index is 3 and the line says 4.
    long long i, pages, count;
    const char* line;
  };
  const Case cases[] = {
      {0, 2, 249, "当前进度：0.0%  第 0 页/共 2 页"},
      {1, 2, 249, "当前进度：50.0%  第 1 页/共 2 页"},
      {2, 2, 249, "当前进度：100.0%  第 2 页/共 2 页"},
      {1, 2, 250, "当前进度：50.0%  第 1 页/共 2 页"},       // 2.5 rounds to 2
      {1, 3, 350, "当前进度：33.3%  第 1 页/共 4 页"},       // 3.5 rounds to 4
      {23, 80, 8000, "当前进度：28.7%  第 23 页/共 80 页"},  // the binary value of 28.75 is below it
      {0, 0, 49, "当前进度：100.0%  第 0 页/共 0 页"},       // a single page counts as done
      {0, 0, -1, "当前进度：100.0%  第 0 页/共 0 页"},
      {0, 0, 99, "当前进度：100.0%  第 0 页/共 1 页"},
      {2, 3, 351, "当前进度：66.7%  第 2 页/共 4 页"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_line(c.i, c.pages, c.count), c.line);
  EXPECT_DOUBLE_EQ(progress_fraction(1, 2), 0.5);
  // With no page after the first, the fraction is 1 and nothing is divided by zero.
  EXPECT_DOUBLE_EQ(progress_fraction(0, 0), 1.0);
}

// The plain case from end to end. The count search yields 249, so the last page index is 249 / 100
// = 2, and pages 0, 1 and 2 are read with 100, 100 and 50 items.
TEST(Harvest, AFeedOf250Items) {
  Harness h(feed_of(250));
  RecordingObserver observer;
  ASSERT_EQ(h.harvest(observer), HarvestOutcome::finished);

  EXPECT_EQ(h.offsets(), (std::vector<long long>{0, 100, 200}));
  EXPECT_EQ(observer.progress_lines(),
            (std::vector<std::string>{"当前进度：0.0%  第 0 页/共 2 页", "当前进度：50.0%  第 1 页/共 2 页",
                                      "当前进度：100.0%  第 2 页/共 2 页"}));
  EXPECT_EQ(observer.fractions(), (std::vector<double>{0.0, 0.5, 1.0}));
  // The order is part of the contract: the count comes before any batch, each batch before the
  // progress of its page, and the end after the last progress.
  EXPECT_EQ(observer.events(),
            (std::vector<std::string>{"text:获取空间消息数量中...", "count:249", "text:获取空间消息列表中...",
                                      "batch:0", "progress:当前进度：0.0%  第 0 页/共 2 页", "batch:1",
                                      "progress:当前进度：50.0%  第 1 页/共 2 页", "batch:2",
                                      "progress:当前进度：100.0%  第 2 页/共 2 页", "finished"}));
  EXPECT_EQ(ending(h.log), (std::vector<std::string>{"SUCCESS", "获取成功！"}));
  // The progress lines were logged too.
  EXPECT_TRUE(h.log.contains("当前进度：50.0%  第 1 页/共 2 页", "INFO"));

  const HarvestSummary s = observer.summary();
  EXPECT_EQ(s.count, 249);
  EXPECT_EQ(s.pages, 2);
  // One more than pages, because pages is the last index and page 0 is read too.
  EXPECT_EQ(s.pages_read, 3);
  EXPECT_EQ(s.pages_lost, 0);
  EXPECT_EQ(s.messages, 250);
  // 23 probes of the count search and three pages, with no retries.
  EXPECT_EQ(s.requests, 23 + 3);

  // Every item arrives in feed order and reads as generated.
  std::vector<MessagePtr> messages;
  std::vector<FeedItem> feed_items;
  std::size_t friends = 0;
  // Joins the batches in the order they were delivered, so index i below is item i of the
  // simulated feed only if the pages arrived in order.
  for (const auto& b : observer.batches()) {
    EXPECT_EQ(b.offset, b.page * 100);
    messages.insert(messages.end(), b.messages.begin(), b.messages.end());
    feed_items.insert(feed_items.end(), b.items.begin(), b.items.end());
    friends += b.friends.size();
  }
  ASSERT_EQ(feed_items.size(), messages.size());
  const auto& items = h.simulator.feed().items;
  ASSERT_EQ(messages.size(), items.size());
  std::size_t with_author = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    const auto& m = *messages[i];
    // Compares pointers: the feed item and the list record have to share one Message, not hold two
    // equal ones.
    EXPECT_EQ(feed_items[i].message, messages[i]);
    EXPECT_EQ(feed_items[i].pictures, items[i].pictures);
    EXPECT_EQ(feed_items[i].time_text, items[i].expected_time_text);
    // An item without text arrives as an empty string, not as a missing value.
    EXPECT_EQ(feed_items[i].text, items[i].expected_text.value_or(""));
    EXPECT_EQ(m.content, items[i].expected_content);
    EXPECT_EQ(m.images, items[i].expected_image);
    EXPECT_EQ(m.time.has_value(), items[i].has_time_and_text);
    if (items[i].has_author) {
      ++with_author;
      ASSERT_TRUE(m.user);
      EXPECT_EQ(m.user->uin, items[i].expected_uin);
      EXPECT_EQ(m.user->username, items[i].author_name);
    }
  }
  // One friend is reported for each item with an author.
  EXPECT_EQ(friends, with_author);
  h.expect_no_secrets();
}

TEST(Harvest, SmallAndEmptyFeeds) {
  {
    Harness h(feed_of(100));
    RecordingObserver observer;
    ASSERT_EQ(h.harvest(observer), HarvestOutcome::finished);
    // 100 items give a count of 99 and a last index of 0, so one request is enough. Page 0 is then
    // also the end, at 100%, while 99 / 100 rounds to a total of 1 page.
    EXPECT_EQ(h.offsets(), (std::vector<long long>{0}));
    EXPECT_EQ(observer.message_total(), 100u);
    EXPECT_EQ(observer.progress_lines(), (std::vector<std::string>{"当前进度：100.0%  第 0 页/共 1 页"}));
  }
  {
    Harness h(feed_of(0));
    RecordingObserver observer;
    ASSERT_EQ(h.harvest(observer), HarvestOutcome::finished);
    // Page 0 is asked for even when the count is -1. Coming back empty it counts as an empty page,
    // not a lost one, and the harvest still ends in success.
    EXPECT_EQ(h.offsets(), (std::vector<long long>{0}));
    EXPECT_TRUE(observer.batches().empty());
    EXPECT_TRUE(observer.progress_lines().empty());  // a page without items reports no progress
    const auto events = observer.events();
    EXPECT_NE(std::find(events.begin(), events.end(), "count:-1"), events.end());
    EXPECT_EQ(observer.summary().pages_empty, 1);
    EXPECT_EQ(ending(h.log), (std::vector<std::string>{"SUCCESS", "获取成功！"}));
  }
}

TEST(Harvest, AFailingPageIsSkippedWhileTheOthersArrive) {
  sim::SimulatorOptions so = feed_of(250);
  // The third value limits the fault to requests for 100 items, so the count search is not touched
  // and only page 1 fails.
  so.faults[100] = {sim::FaultKind::server_error, -1, 100};
  Harness h(so);
  RecordingObserver observer;
  ASSERT_EQ(h.harvest(observer), HarvestOutcome::finished);

  // Page 1 is asked for once and retried three times before the harvest moves on to page 2.
  EXPECT_EQ(h.offsets(), (std::vector<long long>{0, 100, 100, 100, 100, 200}));
  EXPECT_EQ(observer.message_total(), 150u);
  // The lost page gets no progress line, so the display goes from 0% straight to 100%.
  EXPECT_EQ(observer.progress_lines(), (std::vector<std::string>{"当前进度：0.0%  第 0 页/共 2 页",
                                                                 "当前进度：100.0%  第 2 页/共 2 页"}));
  EXPECT_TRUE(h.log.contains("处理消息时发生错误: 第 1 页：服务返回 HTTP 500（已重试 3 次）", "ERROR"));
  EXPECT_EQ(ending(h.log), (std::vector<std::string>{"ERROR", "获取完成，但有 1 页获取失败"}));
  EXPECT_TRUE(observer.finished());  // the end step runs all the same
  EXPECT_EQ(observer.summary().pages_lost, 1);
  EXPECT_EQ(observer.summary().pages_read, 2);
  h.expect_no_secrets();
}

TEST(Harvest, TransientFailuresAreRetriedThenSucceed) {
  // Each kind fails twice, fewer times than the three retries allow, so page 1 is read at the
  // third request and nothing is lost.
  const std::pair<sim::FaultKind, const char*> kinds[] = {
      {sim::FaultKind::throttle, "throttle"}, {sim::FaultKind::server_error, "500"},
      {sim::FaultKind::empty_body, "empty"},  {sim::FaultKind::invalid_utf8, "utf8"},
      {sim::FaultKind::reset, "reset"},       {sim::FaultKind::stall, "stall"},
  };
  for (const auto& [kind, name] : kinds) {
    SCOPED_TRACE(name);
    sim::SimulatorOptions so = feed_of(250);
    so.faults[100] = {kind, 2, 100};
    Harness h(so);
    // Shortens the wait in the stall case, where a request can end by this limit.
    h.options.timeouts.feeds.read = 300ms;
    RecordingObserver observer;
    ASSERT_EQ(h.harvest(observer), HarvestOutcome::finished);
    EXPECT_EQ(h.offsets(), (std::vector<long long>{0, 100, 100, 100, 200}));
    EXPECT_EQ(observer.message_total(), 250u);
    // A failure that a retry makes good leaves no ERROR line, and the ending is the same as
    // without faults.
    EXPECT_TRUE(h.log.messages("ERROR").empty());
    EXPECT_EQ(ending(h.log), (std::vector<std::string>{"SUCCESS", "获取成功！"}));
  }
}

TEST(Harvest, RetriesWaitTheConfiguredBackOff) {
  sim::SimulatorOptions so = feed_of(50);
  so.faults[0] = {sim::FaultKind::server_error, 3, 100};
  Harness h(so);
  // Three rising waits for three failures. Using the first wait again for the later retries would
  // make their gaps too short for the checks below.
  h.options.timeouts.retry_backoff = {60ms, 90ms, 120ms};
  RecordingObserver observer;
  ASSERT_EQ(h.harvest(observer), HarvestOutcome::finished);
  const auto requests = h.feeds();
  std::vector<std::chrono::steady_clock::time_point> at;
  for (const auto& r : requests)
    if (r.query_value("count") == "100") at.push_back(r.at);
  ASSERT_EQ(at.size(), 4u);
  // Only lower bounds are checked, because a loaded machine may add any delay on top of the wait.
  EXPECT_GE(at[1] - at[0], 60ms);
  EXPECT_GE(at[2] - at[1], 90ms);
  EXPECT_GE(at[3] - at[2], 120ms);
  EXPECT_EQ(observer.message_total(), 50u);
}

TEST(Harvest, AFailedCountSearchEndsAtTheFirstEmptyPage) {
  sim::SimulatorOptions so = feed_of(250);
  so.faults[5000000] = {sim::FaultKind::server_error, -1, 10};
  Harness h(so);
  RecordingObserver observer;
  ASSERT_EQ(h.harvest(observer), HarvestOutcome::finished);
  EXPECT_EQ(observer.summary().count, 5000000);
  EXPECT_FALSE(observer.summary().count_complete);
  // The estimate of 5,000,000 would mean about 50,000 pages. As the count is incomplete, the first
  // page without items ends the harvest: 250 items fill offsets 0 to 200, and offset 300 comes
  // back empty.
  EXPECT_EQ(h.offsets(), (std::vector<long long>{0, 100, 200, 300}));
  EXPECT_EQ(observer.message_total(), 250u);
  EXPECT_EQ(ending(h.log), (std::vector<std::string>{"SUCCESS", "获取成功！"}));
}

TEST(Harvest, WithoutASessionTheHarvestStopsAtOnce) {
  Harness h(feed_of(250));
  LoginSession nobody;
  RecordingObserver observer;
  // A missing login is handled like a lost page: no request goes out, one error is logged, and the
  // outcome is still finished because the end step was reached.
  ASSERT_EQ(run_harvest(h.options, nobody, h.log.log(), observer), HarvestOutcome::finished);
  EXPECT_TRUE(h.feeds().empty());
  EXPECT_TRUE(h.log.contains("处理消息时发生错误: 尚未登录", "ERROR"));
  EXPECT_EQ(ending(h.log), (std::vector<std::string>{"ERROR", "获取完成，但有 1 页获取失败"}));
}

TEST(Harvest, AParserFailureKeepsTheItemsBeforeIt) {
  Harness h(feed_of(150));
  RecordingObserver observer;
  int calls = 0;
  const PageParser parser = [&](const std::string& html, const Endpoints& endpoints, const ItemSink& sink) {
    // Fails on page 0 only, after handing over one friend and two messages. Page 1 goes through
    // the regular extract_items.
    if (++calls == 1) {
      sink.on_friend(make_user(endpoints, "1", "a"));
      sink.on_message(std::make_shared<Message>());
      sink.on_message(std::make_shared<Message>());
      throw std::runtime_error("图片中没有 img 元素");
    }
    extract_items(html, endpoints, sink);
  };
  ASSERT_EQ(h.harvest(observer, {}, parser), HarvestOutcome::finished);
  const auto batches = observer.batches();
  ASSERT_EQ(batches.size(), 2u);
  // What the sink received before the exception is delivered as a batch of its own and not thrown
  // away with the page.
  EXPECT_EQ(batches[0].messages.size(), 2u);
  // A parser that hands over list records alone still gets items beside them.
  ASSERT_EQ(batches[0].items.size(), 2u);
  EXPECT_EQ(batches[0].items[1].message, batches[0].messages[1]);
  EXPECT_EQ(batches[1].items.size(), 50u);
  EXPECT_EQ(batches[0].friends.size(), 1u);
  EXPECT_EQ(batches[1].messages.size(), 50u);
  EXPECT_TRUE(h.log.contains("处理消息时发生错误: 图片中没有 img 元素", "ERROR"));
  // 150 items give a last index of 1. Page 0 failed, so only page 1 reports progress, although
  // both delivered a batch.
  EXPECT_EQ(observer.progress_lines(), (std::vector<std::string>{"当前进度：100.0%  第 1 页/共 1 页"}));
  EXPECT_EQ(ending(h.log), (std::vector<std::string>{"ERROR", "获取完成，但有 1 页获取失败"}));
}

TEST(Harvest, DebugModeLogsEachPagesHtml) {
  Harness h(feed_of(3));
  h.options.is_debug = true;
  RecordingObserver observer;
  ASSERT_EQ(h.harvest(observer), HarvestOutcome::finished);
  // One page's HTML (the count search's raw answers are at DEBUG too).
  std::vector<std::string> debug;
  for (const auto& m : h.log.messages("DEBUG"))
    if (m.find("_Callback(") == std::string::npos) debug.push_back(m);
  // Three items fit on page 0, so exactly one HTML entry is left once the raw probe answers are
  // filtered out.
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_NE(debug[0].find("<li class=\"f-single f-s-s\">"), std::string::npos);
}

TEST(Harvest, AnObserverFailureOutsideThePagesEndsTheHarvest) {
  struct Failing : RecordingObserver {
    // Throws after the count search and before the first page. An error inside a page costs that
    // page, but here there is none to skip, so the harvest fails as a whole.
    void on_message_count(long long) override { throw std::runtime_error("存储不可用"); }
  } observer;
  Harness h(feed_of(10));
  EXPECT_EQ(h.harvest(observer), HarvestOutcome::failed);
  EXPECT_EQ(ending(h.log), (std::vector<std::string>{"ERROR", "获取消息时发生错误: 存储不可用"}));
  EXPECT_FALSE(observer.finished());
  // No page was requested; offsets() leaves out the probes that did run.
  EXPECT_TRUE(h.offsets().empty());
}

TEST(HarvestThreaded, CancellationStopsThePageLoopAndReportsNothingMore) {
  // Logout arrives while page 1 is reported; the next page is already on its way.
  Harness h(feed_of(350));
  CancelToken cancel;
  struct CancellingObserver : RecordingObserver {
    // A copy of the test's token. Copies share their state, so cancelling this one stops the
    // harvest that was given the other.
    CancelToken token;
    void on_progress(double fraction, const std::string& line) override {
      // Records the line before cancelling, so page 1's progress is still the last event seen.
      RecordingObserver::on_progress(fraction, line);
      if (line.find("第 1 页") != std::string::npos) token.cancel();
    }
  } observer;
  observer.token = cancel;
  ASSERT_EQ(h.harvest(observer, cancel), HarvestOutcome::cancelled);

  EXPECT_EQ(observer.events().back(), "progress:当前进度：33.3%  第 1 页/共 3 页");
  // Pages 0 and 1 were delivered. A page downloaded ahead is dropped without being reported.
  EXPECT_EQ(observer.batches().size(), 2u);
  EXPECT_FALSE(observer.finished());
  // Nothing was logged after the cancellation, not even page 1's line.
  EXPECT_EQ(h.log.entries().back().message, "当前进度：0.0%  第 0 页/共 3 页");
  const auto offsets = h.offsets();
  ASSERT_GE(offsets.size(), 2u);  // later pages may have been asked for already
  EXPECT_EQ(offsets[0], 0);
  EXPECT_EQ(offsets[1], 100);
}

TEST(HarvestThreaded, CancellationEndsAStalledRequestAndTheCountSearch) {
  // A stall far beyond the read limit: only the cancellation can end it soon.
  sim::SimulatorOptions so = feed_of(250);
  // Stalls page 0 at each attempt, while the count search, which asks for 10 items, runs through
  // normally.
  so.faults[0] = {sim::FaultKind::stall, -1, 100};
  so.stall = 30s;
  Harness h(so);
  h.options.timeouts.feeds.read = 20s;
  CancelToken cancel;
  std::chrono::steady_clock::time_point cancelled_at;
  // The callback runs while the simulator handles the request, so the cancellation falls within
  // the stalled download. The time is taken before the thread starts, which makes the measured
  // span include starting it.
  h.simulator.on_feeds_request([&](const sim::RecordedRequest& r) {
    if (r.query_value("offset") == "0" && r.query_value("count") == "100") {
      cancelled_at = std::chrono::steady_clock::now();
      // From another thread a moment later, while the answer is stalled.
      std::thread([cancel] { cancel.cancel(); }).detach();
    }
  });
  RecordingObserver observer;
  ASSERT_EQ(h.harvest(observer, cancel), HarvestOutcome::cancelled);
  // Well under the 20 s read limit, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 10s);
  EXPECT_TRUE(observer.batches().empty());
  EXPECT_FALSE(observer.finished());

  // During the count search: it returns at once, without its failure line.
  Harness h2(feed_of(250));
  CancelToken cancel2;
  // Cancels from within the first probe itself. The one request below shows that neither a retry
  // nor a second probe followed.
  h2.simulator.on_feeds_request([&](const sim::RecordedRequest&) { cancel2.cancel(); });
  RecordingObserver observer2;
  EXPECT_EQ(h2.harvest(observer2, cancel2), HarvestOutcome::cancelled);
  EXPECT_EQ(h2.feeds().size(), 1u);
  EXPECT_TRUE(h2.log.messages("ERROR").empty());
  // The count is not reported either, since the search was cut short before it had one.
  EXPECT_EQ(observer2.events(), (std::vector<std::string>{"text:获取空间消息数量中..."}));
}
