// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "service/login_flow.hpp"
#include "support/service_fixtures.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

using namespace tessaly;
using namespace std::chrono_literals;
using tessaly::test::LogCapture;
using tessaly::test::quick_options;

namespace {

// Turns each callback into one string in a single list, so a test can compare the order across
// different kinds of callback.
struct Recorder : LoginObserver {
  std::mutex mutex;
  std::vector<std::string> events;
  // Locks for writers only. The tests read the list directly, after the call that fills it has
  // returned.
  void add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  // An empty image gets an entry of its own, so it cannot pass for a delivered QR code.
  void on_qr_image(const std::string& b) override { add(b.empty() ? "qr:none" : "qr"); }
  void on_status_text(const std::string& t) override { add("status:" + t); }
  void on_avatar(const std::string&) override { add("avatar"); }
  // Needs a user that is not null.
  void on_user(const UserPtr& u) override { add("user:" + u->username); }
};

}  // namespace

TEST(LoginFlow, ConfirmedAfterThreePolls) {
  sim::SimulatorOptions so;
  // The first two polls report a valid code and then a scan in progress; the third one confirms
  // the login.
  so.scan_after_polls = 3;
  so.nick = "晚风";
  sim::ZoneSimulator simulator(so);
  simulator.start();
  LoginSession session;
  LogCapture log;
  Recorder recorder;
  const LoginResult result = run_login(quick_options(simulator.endpoints()), session, log.log(), recorder);

  ASSERT_EQ(result.kind, LoginResult::Kind::logged_in);
  ASSERT_TRUE(result.user);
  EXPECT_EQ(result.user->uin, "123456789");
  // The cookie's form keeps its o0 prefix, while the user's uin above has the bare number:
  // o0123456789 becomes 123456789.
  EXPECT_EQ(result.raw_uin, "o0123456789");
  EXPECT_TRUE(session.has_user_cookies());
  // The status text comes before the avatar, and the user comes last. The text for waiting appears
  // only in the log below, not among the events.
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"qr", "status:二维码状态：未失效", "status:二维码状态：认证中",
                                      "status:二维码状态：已登录", "avatar", "user:晚风"}));
  // Each pass logs the status text it starts with; the login ends with the welcome.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"二维码状态：等待扫描", "二维码状态：未失效",
                                                      "二维码状态：认证中", "登录成功,欢迎您，o0123456789"}));
  EXPECT_EQ(log.entries().back().type, "SUCCESS");
  EXPECT_EQ(simulator.requests_to("/ptqrlogin").size(), 3u);
}

TEST(LoginFlow, FinalStatusesEndThePolling) {
  const std::pair<sim::ScanOutcome, LoginResult::Kind> cases[] = {
      {sim::ScanOutcome::refuse, LoginResult::Kind::refused},
      {sim::ScanOutcome::expire, LoginResult::Kind::expired},
  };
  for (const auto& [outcome, kind] : cases) {
    sim::SimulatorOptions so;
    so.scan = outcome;
    // The outcome arrives with the second poll, so the loop has to survive one undecided answer
    // first.
    so.scan_after_polls = 2;
    sim::ZoneSimulator simulator(so);
    simulator.start();
    LoginSession session;
    LogCapture log;
    Recorder recorder;
    const LoginResult result = run_login(quick_options(simulator.endpoints()), session, log.log(), recorder);
    EXPECT_EQ(result.kind, kind);
    EXPECT_FALSE(session.has_user_cookies());
    // Exactly two polls: none follows the final status.
    EXPECT_EQ(simulator.requests_to("/ptqrlogin").size(), 2u);
    // A refused or expired code must not go on to the signature step that belongs to a successful
    // login.
    EXPECT_TRUE(simulator.requests_to("/check_sig").empty());
  }
}

TEST(LoginFlow, StepFailuresUseTheirTwoMessages) {
  // A status check without a QR code.
  {
    sim::ZoneSimulator simulator;
    simulator.start();
    LoginSession session;
    LogCapture log;
    Recorder recorder;
    // No QR code was fetched into this session. The step logs an error but stays pending, so this
    // failure alone does not end a login.
    const auto step = update_qr_status(quick_options(simulator.endpoints()), session, log.log(), recorder);
    EXPECT_EQ(step.kind, LoginStepResult::Kind::pending);
    ASSERT_EQ(log.messages("ERROR").size(), 1u);
    // Only the start of the message is fixed; the text after it depends on the cause.
    EXPECT_EQ(log.messages("ERROR")[0].rfind("二维码状态问题：", 0), 0u);
    EXPECT_TRUE(recorder.events.empty());
  }
  // An answer without any marker changes nothing.
  {
    sim::SimulatorOptions so;
    so.scan = sim::ScanOutcome::no_marker;
    sim::ZoneSimulator simulator(so);
    simulator.start();
    LoginSession session;
    LogCapture log;
    Recorder recorder;
    const ServiceOptions options = quick_options(simulator.endpoints());
    // Fetches the code into the session first; without it the status check would end in the error
    // case above.
    ASSERT_TRUE(QR(options, session, log.log()));
    const auto step = update_qr_status(options, session, log.log(), recorder);
    EXPECT_EQ(step.kind, LoginStepResult::Kind::pending);
    // Pending here comes with no status at all, and neither the observer nor the log hears of it.
    EXPECT_EQ(step.status, QrStatus::none);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(log.messages().empty());
  }
  // A uin that is not an account number fails the login after "已登录".
  {
    sim::SimulatorOptions so;
    so.scan_after_polls = 1;
    so.uin_cookie = "o0../12";
    sim::ZoneSimulator simulator(so);
    simulator.start();
    LoginSession session;
    LogCapture log;
    Recorder recorder;
    const ServiceOptions options = quick_options(simulator.endpoints());
    ASSERT_TRUE(QR(options, session, log.log()));
    const auto step = update_qr_status(options, session, log.log(), recorder);
    // Failed, unlike the pending result of a bad status check: the code has been used up by the
    // confirmed scan.
    EXPECT_EQ(step.kind, LoginStepResult::Kind::failed);
    // The observer hears of the confirmed scan, but no avatar or user follows.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"status:二维码状态：已登录"}));
    ASSERT_EQ(log.messages("ERROR").size(), 1u);
    EXPECT_EQ(log.messages("ERROR")[0].rfind("登录过程问题：", 0), 0u);
    // The failed login must not leave the session looking logged in.
    EXPECT_FALSE(session.has_user_cookies());
  }
}

TEST(LoginFlowThreaded, CancellationEndsThePollingLoop) {
  sim::SimulatorOptions so;
  so.scan_after_polls = 1000000;  // never decided
  sim::ZoneSimulator simulator(so);
  simulator.start();
  ServiceOptions options = quick_options(simulator.endpoints());
  options.timeouts.poll_interval = 30s;  // only a cancellation can cut this wait short
  LoginSession session;
  LogCapture log;
  Recorder recorder;
  CancelToken cancel;
  // Written by the loop thread and read only after the join, so it needs no lock.
  LoginResult result;
  std::thread loop([&] { result = run_login(options, session, log.log(), recorder, cancel); });
  // The first poll has to be under way before the cancellation; otherwise the loop might end
  // without polling at all.
  ASSERT_TRUE(simulator.wait_for_requests(1, 10s, "/ptqrlogin"));
  const auto start = std::chrono::steady_clock::now();
  cancel.cancel();
  loop.join();
  // Far below the 30 s interval, so the wait between polls must have been cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(result.kind, LoginResult::Kind::cancelled);
  // The cancelled wait must not be followed by another poll.
  EXPECT_EQ(simulator.requests_to("/ptqrlogin").size(), 1u);
}

// The window's way: the loop stays after the final status and serves the two
// buttons until it is cancelled.
TEST(LoginFlowThreaded, AKeptLoopServesRequestsAfterTheFinalStatus) {
  sim::SimulatorOptions so;
  so.scan = sim::ScanOutcome::refuse;
  so.scan_after_polls = 1;
  sim::ZoneSimulator simulator(so);
  simulator.start();
  ServiceOptions options = quick_options(simulator.endpoints());
  // Short on purpose: a loop that kept polling after the final status would soon show extra
  // requests.
  options.timeouts.poll_interval = 10ms;
  LoginSession session;
  LogCapture log;
  // Adds a signal that the test can wait for. The counter has its own mutex, apart from the one
  // that guards the event list.
  struct Ends : Recorder {
    std::mutex ended_mutex;
    std::condition_variable ended;
    int polling_ended = 0;
    void on_polling_ended() override {
      std::lock_guard lock(ended_mutex);
      ++polling_ended;
      ended.notify_all();
    }
    int count() {
      std::lock_guard lock(ended_mutex);
      return polling_ended;
    }
  } recorder;
  CancelToken cancel;
  LoginPolling::Options keep;
  keep.keep_serving = true;
  LoginPolling loop(options, session, log.log(), keep, cancel);
  // Starts with a kind the test does not expect, so the check for cancelled at the end cannot pass
  // on the initial value.
  LoginResult result{LoginResult::Kind::logged_in, nullptr, {}};
  std::thread thread([&] { result = loop.run(recorder); });

  // Kept in a flag instead of a fatal assertion, because an early return would destroy a thread
  // that is still joinable, and that terminates the program.
  bool ended = false;
  {
    std::unique_lock lock(recorder.ended_mutex);
    // The predicate covers the case where polling ended before this wait began.
    ended = recorder.ended.wait_for(lock, 10s, [&] { return recorder.polling_ended > 0; });
  }
  EXPECT_TRUE(ended);
  if (ended) {
    // The refusal came with the first poll, and nothing has been asked since.
    EXPECT_EQ(simulator.requests_to("/ptqrlogin").size(), 1u);
    EXPECT_TRUE(loop.check_now());  // "更新状态"
    // The second status request comes from check_now alone, as the polling is over.
    EXPECT_TRUE(simulator.wait_for_requests(2, 10s, "/ptqrlogin"));
    loop.refresh();  // "刷新二维码"
    // The first image request was made when the loop started, the second by the refresh.
    EXPECT_TRUE(simulator.wait_for_requests(2, 10s, "/ptqrshow"));
  }

  // A kept loop does not return by itself after the final status, so the cancellation has to come
  // before the join.
  cancel.cancel();
  thread.join();
  EXPECT_EQ(result.kind, LoginResult::Kind::cancelled);
  EXPECT_EQ(recorder.count(), 1);  // a refresh does not start the polling again
  // One poll and one manual check; the refresh added none.
  EXPECT_EQ(simulator.requests_to("/ptqrlogin").size(), 2u);
}
