// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "service/http_client.hpp"
#include "support/local_server.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

using namespace tessaly;
using namespace std::chrono_literals;
using tessaly::test::LocalServer;

namespace {

// A gate that stalled handlers wait on; opened at the end of each test so the
// server can stop.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  // Never set back to false, so a handler that arrives after the release passes straight through.
  bool open = false;
  // Counts handlers that have entered wait(); it does not go down when they leave.
  int arrived = 0;

  // Announces the arrival first, then blocks until release() or for 30 s at most, so a gate left
  // closed cannot hold a handler forever. Both kinds of waiter share one condition variable, hence
  // notify_all.
  void wait() {
    std::unique_lock lock(mutex);
    ++arrived;
    cv.notify_all();
    cv.wait_for(lock, 30s, [&] { return open; });
  }
  // Returns true once at least n handlers have reached the gate, and false if that takes more than
  // 10 s.
  bool wait_arrived(int n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 10s, [&] { return arrived >= n; });
  }
  // The flag changes under the mutex, so a waiter cannot check it, miss the change and then sleep
  // through the notification. Notifying after the unlock lets woken threads take the mutex at
  // once.
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

// Sets no total limit, so the HttpRequest default applies unless a test gives its own.
HttpRequest get(const std::string& url) {
  HttpRequest r;
  r.url = url;
  r.connect_timeout = 2s;
  r.read_timeout = 5s;
  return r;
}

// The steady clock keeps the measurement free of system time changes. Fractions are cut off, so
// 299.9 ms counts as 299.
long long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
      .count();
}

}  // namespace

TEST(HttpClient, QueryKeepsOrderAndRepeatedKeys) {
  LocalServer server;
  // The target is the request line's path and query before decoding, so the client's own escaping
  // stays visible.
  server.server().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.target, "text/plain");
  });
  server.start();

  HttpRequest r = get(server.url("/echo"));
  r.query = {{"b", "2"}, {"a", "1"}, {"b", "3"}, {"empty", ""}, {"sp", "a b&c=d/é"}};
  // A space becomes a plus sign, the reserved characters inside a value are escaped, and é turns
  // into its two UTF-8 bytes, C3 and A9. The key b appears twice, in its original places.
  EXPECT_EQ(http_get(r).body, "/echo?b=2&a=1&b=3&empty=&sp=a+b%26c%3Dd%2F%C3%A9");

  // A URL that already carries a query gets the parameters appended.
  r.url = server.url("/echo?x=0");
  // Two identical pairs must both be sent. The URL already has its question mark, so they are
  // joined on with an ampersand.
  r.query = {{"g_tk", "5"}, {"g_tk", "5"}};
  EXPECT_EQ(http_get(r).body, "/echo?x=0&g_tk=5&g_tk=5");
}

TEST(HttpClient, SendsCookiesAndOnlyTheGivenHeaders) {
  LocalServer server;
  server.server().Get("/h", [](const httplib::Request& req, httplib::Response& res) {
    std::string out = "cookie=" + req.get_header_value("Cookie") + "\n";
    out += "x-one=" + req.get_header_value("x-one") + "\n";
    out += "authority=" + req.get_header_value("authority") + "\n";
    // The flag prints as 0 or 1. libcurl adds an Accept header by itself unless told not to, so a
    // 0 in the body shows that the client holds it back.
    out += "has-accept=" + std::to_string(req.has_header("Accept")) + "\n";
    res.set_content(out, "text/plain");
  });
  server.start();

  HttpRequest r = get(server.url("/h"));
  r.cookies = {{"p_skey", "k1"}, {"uin", "o0123"}};
  r.headers = {{"x-one", "1"}, {"authority", "user.example"}};
  const std::string body = http_get(r).body;
  EXPECT_TRUE(body.find("cookie=p_skey=k1; uin=o0123\n") != std::string::npos) << "cookie header differs";
  EXPECT_NE(body.find("x-one=1\n"), std::string::npos);
  EXPECT_NE(body.find("authority=user.example\n"), std::string::npos);
  EXPECT_NE(body.find("has-accept=0\n"), std::string::npos);
}

TEST(HttpClient, RedirectsFollowedOrNotAndCookiesOfTheFinalAnswer) {
  LocalServer server;
  // Each hop sets a cookie of its own name, which tells the test whose cookies the response
  // carries.
  server.server().Get("/start", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "first=1; Path=/");
    res.set_redirect("/final", 302);
  });
  server.server().Get("/final", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "second=2; Path=/");
    res.set_content("done", "text/plain");
  });
  server.start();

  HttpRequest r = get(server.url("/start"));
  const HttpResponse followed = http_get(r);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "done");
  // Only the last answer counts: a cookie set by the redirect on the way is not reported.
  EXPECT_EQ(followed.cookies.count("first"), 0u);
  EXPECT_EQ(followed.cookies.count("second"), 1u);

  // With following turned off the 302 is a normal result, not an error, and its own cookie is
  // reported.
  r.follow_redirects = false;
  const HttpResponse own = http_get(r);
  EXPECT_EQ(own.status, 302);
  EXPECT_EQ(own.cookies.count("first"), 1u);
  EXPECT_EQ(own.cookies.count("second"), 0u);
}

TEST(HttpClient, CookieMapRules) {
  // The time is passed in, so the expiry cases do not depend on the day the test runs: 1970 and
  // 2015 lie before it, 2100 after it.
  const long long now = 1700000000;  // 2023-11-14
  struct Case {
    const char* name;
    // One string per Set-Cookie header, in the order received; the order decides which of two
    // equal names wins.
    std::vector<std::string> set_cookie;
    std::map<std::string, std::string> expected;
  };
  // An expired cookie also deletes an earlier one of the same name, so a=1 followed by a= with
  // Max-Age=0 leaves nothing. An empty value alone is no deletion: a= stays as an empty string.
  // Max-Age=60 keeps a cookie even when its Expires date has passed.
  const Case cases[] = {
      {"later wins", {"a=1", "a=2; Path=/"}, {{"a", "2"}}},
      {"max-age zero is expired", {"a=1; Max-Age=0", "b=2"}, {{"b", "2"}}},
      {"negative max-age", {"a=1; max-age=-5"}, {}},
      {"expires in the past", {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}, {}},
      {"expires with dashes", {"a=1; expires=Wed, 21-Oct-2015 07:28:00 GMT"}, {}},
      {"expires in the future", {"a=1; Expires=Fri, 01 Jan 2100 00:00:00 GMT"}, {{"a", "1"}}},
      {"max-age beats expires", {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60"}, {{"a", "1"}}},
      {"a later expired one removes", {"a=1", "a=; Max-Age=0"}, {}},
      {"empty value kept", {"a="}, {{"a", ""}}},
      {"no equals sign ignored", {"junk", "b=2"}, {{"b", "2"}}},
      {"spaces trimmed", {" a = 1 ; Path=/"}, {{"a", "1"}}},
      {"value with equals", {"a=x=y"}, {{"a", "x=y"}}},
  };
  for (const auto& c : cases) {
    const CookieMap got = cookies_from_set_cookie(c.set_cookie, now);
    EXPECT_TRUE(got == CookieMap(c.expected.begin(), c.expected.end())) << c.name;
  }
}

TEST(HttpClient, ExpiredCookiesOfAnAnswerAreLeftOut) {
  LocalServer server;
  server.server().Get("/c", [](const httplib::Request&, httplib::Response& res) {
    // set_header adds a header rather than replacing one, so the answer carries three Set-Cookie
    // lines.
    res.set_header("Set-Cookie", "gone=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
    res.set_header("Set-Cookie", "kept=1; Max-Age=3600");
    res.set_header("Set-Cookie", "zero=1; Max-Age=0");
    res.set_content("", "text/plain");
  });
  server.start();
  const HttpResponse r = http_get(get(server.url("/c")));
  // A size of one rules out both the cookie with a past date and the one with a zero age.
  EXPECT_EQ(r.cookies.size(), 1u);
  EXPECT_EQ(r.cookies.count("kept"), 1u);
}

TEST(HttpClient, ReadLimitEndsASilentAnswer) {
  // Declared before the server so that it is destroyed after it; the handlers use the gate until
  // the server has stopped.
  Gate gate;
  LocalServer server;
  // Headers and the first bytes, then silence.
  server.server().Get("/stall-body", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t offset, httplib::DataSink& sink) {
      // The first call sends one byte. The next call comes with offset 1, waits at the gate and
      // then ends the transfer by returning false.
      if (offset == 0) return sink.write("x", 1);
      gate.wait();
      return false;
    });
  });
  // Nothing at all.
  server.server().Get("/stall-head", [&](const httplib::Request&, httplib::Response& res) {
    // Waits before setting any content, so the client does not even get a status line.
    gate.wait();
    res.set_content("late", "text/plain");
  });
  server.start();

  for (const char* path : {"/stall-body", "/stall-head"}) {
    HttpRequest r = get(server.url(path));
    r.read_timeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    try {
      http_get(r);
      // FAIL would return from the test here and skip the release below, leaving the handlers at
      // the gate for up to 30 s.
      ADD_FAILURE() << path << ": no time-out";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), HttpError::Kind::timeout) << path << ": " << e.what();
    }
    const auto ms = elapsed_ms(start);
    // The lower bound sits a little under the 300 ms limit to allow for timer error, and shows
    // that the client did wait. The upper bound is well below the 5 s that get() sets, so the
    // shorter limit must have acted.
    EXPECT_GE(ms, 250) << path;
    EXPECT_LT(ms, 3000) << path;
  }
  gate.release();
}

TEST(HttpClient, TotalLimitEndsATrickle) {
  Gate gate;
  LocalServer server;
  server.server().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      {
        std::unique_lock lock(gate.mutex);
        // Serves as a sleep that can be interrupted: 40 ms pass between bytes, and an open gate
        // ends the body at once.
        if (gate.cv.wait_for(lock, 40ms, [&] { return gate.open; })) return false;
      }
      return sink.write(".", 1);
    });
  });
  server.start();
  HttpRequest r = get(server.url("/trickle"));
  // A byte arrives about every 40 ms, so this limit should not expire; the total limit ends the
  // request after roughly ten bytes.
  r.read_timeout = 1s;
  r.total_timeout = 400ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(http_get(r), HttpError);
  EXPECT_LT(elapsed_ms(start), 3000);
  gate.release();
}

TEST(HttpClient, ConnectionRefusedIsATransportFailureWithoutSecrets) {
  // The test starts no server for this port, so the request fails while connecting.
  HttpRequest r = get("http://127.0.0.1:" + std::to_string(tessaly::test::unused_port()) + "/x");
  r.cookies = {{"p_skey", "SECRET-COOKIE-VALUE"}};
  try {
    http_get(r);
    FAIL() << "no error";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::connect);
    EXPECT_EQ(std::string(e.what()).find("SECRET-COOKIE-VALUE"), std::string::npos);
  }
}

TEST(HttpClientThreaded, CancellationAbandonsARequestPromptly) {
  Gate gate;
  LocalServer server;
  server.server().Get("/wait", [&](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content("late", "text/plain");
  });
  server.start();

  // The request holds only a pointer to this flag, so the flag has to outlive the http_get call.
  std::atomic<bool> cancel{false};
  HttpRequest r = get(server.url("/wait"));
  // Long enough that a read timeout cannot pass for a prompt cancellation.
  r.read_timeout = 20s;
  r.cancel = &cancel;
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread canceller([&] {
    // Waits until the request has reached the handler, so the cancellation hits a request in
    // flight and not one that has yet to start.
    ASSERT_TRUE(gate.wait_arrived(1));
    // Taken before the flag is set, so the measured time covers the whole reaction.
    cancelled_at = std::chrono::steady_clock::now();
    cancel = true;
  });
  try {
    http_get(r);
    ADD_FAILURE() << "not cancelled";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::cancelled);
  }
  // The join has to come before cancelled_at is read: it is a plain variable written by the other
  // thread.
  canceller.join();
  EXPECT_LT(elapsed_ms(cancelled_at), 1000);
  gate.release();
}

TEST(HttpClientThreaded, ManyRequestsAtOnce) {
  LocalServer server;
  server.server().Get("/n", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Set-Cookie", "n=" + req.get_param_value("n"));
    res.set_content(req.get_param_value("n"), "text/plain");
  });
  server.start();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        HttpRequest r = get(server.url("/n"));
        // Unique across the threads: request 7 of thread 2 sends 207.
        const std::string n = std::to_string(t * 100 + i);
        r.query = {{"n", n}};
        const HttpResponse resp = http_get(r);
        // Body and cookie must both carry the number this request sent, so a mix-up between
        // parallel requests lowers the count.
        if (resp.body == n && resp.cookies.count("n") && resp.cookies.at("n") == n) ++good;
      }
    });
  for (auto& t : threads) t.join();
  // Six threads with ten requests each.
  EXPECT_EQ(good.load(), 60);
}

TEST(HttpClient, SelfSignedHttpsIsRefusedUnlessTrusted) {
  sim::SimulatorOptions options;
  options.tls = true;
  sim::ZoneSimulator simulator(options);
  simulator.start();
  ASSERT_EQ(simulator.origin().rfind("https://127.0.0.1:", 0), 0u);

  HttpRequest r = get(simulator.origin() + "/announcement.md");
  try {
    http_get(r);
    FAIL() << "an unknown certificate was accepted";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::tls) << e.what();
    // Said in plain words, not as libcurl's "SSL peer certificate ... was not OK".
    EXPECT_NE(std::string(e.what()).find("无法验证服务器的证书"), std::string::npos) << e.what();
  }
  // The handshake fails before any HTTP is sent, so the server has no request on record.
  EXPECT_TRUE(simulator.requests_to("/announcement.md").empty());

  // The same server, its certificate trusted explicitly: the failure above was
  // the verification, not a broken server.
  r.ca_file = simulator.ca_file();
  const HttpResponse ok = http_get(r);
  EXPECT_EQ(ok.status, 200);
  EXPECT_NE(ok.body.find("Tessaly"), std::string::npos);
}

TEST(HttpClient, PercentEncoding) {
  // Colon, slash, question mark and equals sign are escaped, while letters, digits and the dot
  // stay, so a whole URL fits into one query value.
  EXPECT_EQ(percent_encode("https://a.b/p?x=1"), "https%3A%2F%2Fa.b%2Fp%3Fx%3D1");
}
