// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client against a hostile loopback server: redirects that would
// carry cookies elsewhere, bodies without end, compression bombs and slow
// drips. Every case ends within its limits.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/http_client.hpp"
#include "support/hostile_routes.hpp"
#include "support/local_server.hpp"

using namespace tessaly;
using namespace std::chrono_literals;
using tessaly::test::LocalServer;
using tessaly::test::serve_gzip_bomb;

namespace {

// Builds a request with limits short enough that a failing case ends soon: 2 s to connect, 5 s
// between reads, 20 s overall. The body limit stays at the HttpRequest default unless a test sets
// max_body_bytes.
HttpRequest get(const std::string& url) {
  HttpRequest r;
  r.url = url;
  r.connect_timeout = 2s;
  r.read_timeout = 5s;
  r.total_timeout = 20s;
  return r;
}

// Records the Cookie header of every request it receives.
struct CookieWitness {
  LocalServer server;
  std::mutex mutex;
  // One entry per request, in order of arrival. Handlers run on the server's threads, so both
  // access paths take the mutex.
  std::vector<std::string> cookie_headers;
  std::atomic<int> requests{0};

  CookieWitness() {
    // The pattern matches any GET path, so a redirect to an unexpected path is recorded too. The
    // handler keeps a pointer to this object, which therefore has to stay in place while the
    // server runs.
    server.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        cookie_headers.push_back(req.get_header_value("Cookie"));
      }
      ++requests;
      res.set_content("elsewhere", "text/plain");
    });
    server.start();
  }
  // A request without a Cookie header leaves an empty string in the list, so entries alone prove
  // nothing; one non-empty entry is enough.
  bool saw_any_cookie() {
    std::lock_guard lock(mutex);
    for (const auto& header : cookie_headers)
      if (!header.empty()) return true;
    return false;
  }
};

}  // namespace

TEST(HostileHttp, CookiesNeverFollowARedirectToAnotherOrigin) {
  CookieWitness other;
  LocalServer origin;
  // The redirect target is built when the request arrives. The handler refers to the witness,
  // which is declared before the origin server and so destroyed after it.
  origin.server().Get("/feeds", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.server.url("/steal"), 302);
  });
  origin.server().Get(
      "/same", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/landing", 302); });
  // Echoes the Cookie header, so the final body shows what survived the hop from /same.
  origin.server().Get("/landing", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("cookie=" + req.get_header_value("Cookie"), "text/plain");
  });
  origin.start();

  HttpRequest r = get(origin.url("/feeds"));
  r.cookies = {{"p_skey", "SECRET-P-SKEY"}, {"skey", "SECRET-SKEY"}, {"uin", "o0123456789"}};
  try {
    http_get(r);
    FAIL() << "a redirect to another origin was followed with cookies";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::redirect_refused) << e.what();
    // Each sensitive cookie value contains SECRET, so one search covers them in the error text.
    EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos);
  }
  // The refusal has to come before any connection to the other server: even a request without
  // cookies would count here.
  EXPECT_EQ(other.requests.load(), 0);
  EXPECT_FALSE(other.saw_any_cookie());

  // Within the origin the cookies go along on every hop.
  r.url = origin.url("/same");
  // The body comes from /landing, so a match proves both that the redirect was followed and that
  // the cookies were sent again, in this order.
  EXPECT_TRUE(http_get(r).body == "cookie=p_skey=SECRET-P-SKEY; skey=SECRET-SKEY; uin=o0123456789");

  // Without cookies a redirect elsewhere is fine (pictures on another host).
  HttpRequest plain = get(origin.url("/feeds"));
  EXPECT_EQ(http_get(plain).body, "elsewhere");
  EXPECT_FALSE(other.saw_any_cookie());
}

TEST(HostileHttp, RedirectRules) {
  struct Case {
    const char* from;
    const char* to;
    // Whether the request being redirected carries cookies; the same pair of URLs can be allowed
    // without them and refused with them.
    bool cookies;
    bool allowed;
  };
  // An origin is scheme, host and port together. A.EXAMPLE:443 equals a.example under https,
  // because host case is ignored and 443 is the default port, while port 8443 makes another
  // origin. Schemes other than http and https are refused even without cookies.
  const Case cases[] = {
      {"https://a.example/x", "https://a.example/y", true, true},
      {"https://a.example/x", "https://A.EXAMPLE:443/y", true, true},
      {"https://a.example/x", "http://a.example/y", false, false},  // never down to http
      {"https://a.example/x", "http://a.example/y", true, false},
      {"https://a.example/x", "https://b.example/y", true, false},  // the cookies would leave
      {"https://a.example/x", "https://b.example/y", false, true},
      {"https://a.example/x", "https://a.example:8443/y", true, false},
      {"http://a.example/x", "https://a.example/y", false, true},
      {"http://a.example/x", "https://a.example/y", true, false},  // another origin
      {"http://a.example/x", "ftp://a.example/y", false, false},
      {"http://a.example/x", "file:///etc/passwd", false, false},
  };
  for (const Case& c : cases) {
    // An empty refusal means the redirect may be followed.
    EXPECT_EQ(redirect_refusal(c.from, c.to, c.cookies).empty(), c.allowed) << c.from << " -> " << c.to;
  }
  // Scheme and host are lower-cased, user info, path and query are dropped, and the default port
  // is written out, so origins can be compared as plain strings.
  EXPECT_EQ(url_origin("HTTPS://User@Zone.Example/path?q"), "https://zone.example:443");
  EXPECT_EQ(url_origin("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
  EXPECT_EQ(url_origin("not a url"), "");
}

TEST(HostileHttp, AnEndlessBodyStopsAtTheSizeLimit) {
  LocalServer server;
  std::atomic<long long> sent{0};
  server.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    // The provider is called again and again while it returns true. Once the client drops the
    // connection the write fails, and that result ends the handler.
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      static const std::string block(64 * 1024, 'x');
      sent += static_cast<long long>(block.size());
      return sink.write(block.data(), block.size());
    });
  });
  server.server().Get("/announced", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(3 * 1024 * 1024, 'y'), "text/plain");
  });
  server.start();

  HttpRequest r = get(server.url("/endless"));
  // Sixteen blocks of 64 KiB fill this limit exactly; the next one goes over it.
  r.max_body_bytes = 1024 * 1024;
  try {
    http_get(r);
    FAIL() << "an endless body was read";
  } catch (const HttpError& e) {
    // The kind matters: a timeout would mean that the 20 s limit ended the transfer instead of the
    // size limit.
    EXPECT_EQ(e.kind(), HttpError::Kind::too_large) << e.what();
  }
  r.url = server.url("/announced");
  EXPECT_THROW(http_get(r), HttpError);
  // The same 3 MiB body passes under a 4 MiB limit, so the refusal just before came from the limit
  // and not from the route.
  r.max_body_bytes = 4 * 1024 * 1024;
  EXPECT_EQ(http_get(r).body.size(), 3u * 1024 * 1024);
}

TEST(HostileHttp, TheLimitHoldsAfterDecompression) {
  LocalServer server;
  server.server().Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
    serve_gzip_bomb(res, std::size_t{1} << 30);  // 1 GiB of zeros
  });
  server.server().Get("/br", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Accept-Encoding"), "text/plain");
  });
  server.start();

  HttpRequest r = get(server.url("/bomb"));
  // Deflate can shrink zeros about a thousandfold, which brings 1 GiB down to roughly 1 MiB. That
  // is below this limit, so the bytes have to be counted after decoding.
  r.max_body_bytes = 2 * 1024 * 1024;
  try {
    http_get(r);
    FAIL() << "a compression bomb was decoded whole";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::too_large) << e.what();
  }
  // Only the encodings the client decodes under the limit are offered.
  EXPECT_EQ(http_get(get(server.url("/br"))).body, "gzip, deflate");
}

TEST(HostileHttp, EveryKindOfRequestHasATotalAndASizeLimit) {
  const Timeouts& t = default_timeouts();
  for (const RequestLimits* limits : {&t.login, &t.feeds, &t.announcement, &t.quote, &t.image}) {
    EXPECT_GT(limits->total.count(), 0);
    // With a total shorter than the read limit, the read limit could never take effect.
    EXPECT_GE(limits->total, limits->read);
    EXPECT_GT(limits->max_body, 0u);
    EXPECT_LE(limits->max_body, mebibytes(32));
  }
  // A caller who sets no limits still gets a bounded request.
  EXPECT_GT(HttpRequest{}.total_timeout.count(), 0);
  EXPECT_GT(HttpRequest{}.max_body_bytes, 0u);
}
