// SPDX-License-Identifier: GPL-3.0-or-later
// Memory and time against a hostile feeds service: a 200 MB page, an endless
// chunked body, a gzip body that expands to 1 GiB, a one-byte-a-second drip,
// and a whole harvest whose second page is 200 MB. Prints the time each case
// took and the process's peak memory after it; exits 1 when the peak passes
// 300 MB or a case was not refused.
//
//     build/bin/bench_hostile

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "service/harvest.hpp"
#include "service/http_client.hpp"
#include "support/hostile_routes.hpp"
#include "support/local_server.hpp"
#include "tools/zone_sim/feed_generator.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#endif

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

// The figure is the process's high-water mark, which never falls, so a case that passes the limit
// also fails every case after it. On Windows the -1 stays below the limit and only the refusals
// decide.
long peak_rss_mb() {
#ifndef _WIN32
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;  // kilobytes on Linux
#else
  return -1;
#endif
}

// The feed handler keeps a reference to `escaped`, so the vector must outlive the server and stay
// unchanged while it runs.
void routes(httplib::Server& server, const std::vector<std::string>& escaped) {
  server.Get("/huge",
             [](const httplib::Request&, httplib::Response& res) { test::serve_huge(res, 200u << 20); });
  server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    // The provider never calls sink.done(), so the body has no end of its own; it stops when the
    // client drops the connection.
    res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
      static const std::string block(1 << 16, 'y');
      return sink.write(block.data(), block.size());
    });
  });
  server.Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
    test::serve_gzip_bomb(res, std::size_t{1} << 30);
  });
  server.Get("/drip", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(200ms);  // the server's pace, not a wait in the client
      return sink.write(".", 1);
    });
  });
  server.Get(R"(/proxy/domain/([^/]+)/cgi-bin/feeds/feeds2_html_pav_all)",
             [&escaped](const httplib::Request& req, httplib::Response& res) {
               const long long offset = std::stoll(req.get_param_value("offset"));
               const long long count = std::stoll(req.get_param_value("count"));
               // Only a request for exactly items 100 to 199 gets the huge body. Other offsets,
               // and other counts at offset 100, get a normal page.
               if (offset == 100 && count == 100) return test::serve_huge(res, 200u << 20);
               res.set_content(sim::render_escaped_feed_page(escaped, static_cast<std::size_t>(offset),
                                                             static_cast<std::size_t>(count), "123456789"),
                               "application/x-javascript; charset=utf-8");
             });
}

// Counts the items that reach the observer, which is all the harvest case needs for its verdict.
struct Quiet : HarvestObserver {
  long long items = 0;
  void on_batch(HarvestBatch batch) override { items += static_cast<long long>(batch.messages.size()); }
};

}  // namespace

int main() {
  sim::FeedOptions feed;
  feed.size = 350;
  std::vector<std::string> escaped;
  // Escaping happens once, before the server starts, so the handler only renders slices of ready
  // items.
  for (const auto& item : sim::generate_feed(feed).items) escaped.push_back(sim::escape_item_html(item.html));
  test::LocalServer server;
  routes(server.server(), escaped);
  server.start();
  const std::string base = server.url();

  bool ok = true;
  // `run` returns true when the case was refused. One failure keeps `ok` false for the rest of the
  // run, but the later cases are still run and printed.
  const auto report = [&](const char* name, const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    const bool refused = run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = peak_rss_mb();
    std::printf("%-34s %-8s %6.2f s   peak RSS %4ld MB\n", name, refused ? "refused" : "READ", seconds, peak);
    ok = ok && refused && peak < 300;
  };
  // The returned closure runs after this call has ended, so it copies `path` and `limits`; `base`
  // lives in main and can be held by reference. Only an HttpError counts as refused: a normal
  // return gives false, and another exception type would end the program.
  const auto refused_get = [&](const std::string& path, RequestLimits limits) {
    return [&base, path, limits] {
      HttpRequest request;
      request.url = base + path;
      apply_limits(request, limits);
      try {
        http_get(request);
        return false;
      } catch (const HttpError& e) {
        std::printf("  (%s)\n", e.what());
        return true;
      }
    };
  };
  const RequestLimits feeds = default_timeouts().feeds;
  report("200 MB page (feeds limits)", refused_get("/huge", feeds));
  report("endless chunked body", refused_get("/endless", feeds));
  report("gzip body expanding to 1 GiB", refused_get("/bomb", feeds));
  // A copy, so the 3 s total applies to this case alone. At one byte per 200 ms about 15 bytes
  // arrive before it runs out.
  RequestLimits drip = feeds;
  drip.total = 3s;
  report("one byte per 200 ms (total 3 s)", refused_get("/drip", drip));

  report("harvest with a 200 MB second page", [&] {
    ServiceOptions options;
    options.endpoints.profile_host = base;
    options.endpoints.feeds_host = "feeds.example";
    options.timeouts.retry_backoff = {10ms, 10ms, 10ms};
    options.timeouts.module_pace = 0ms;
    options.trace = [](std::string_view) {};
    LoginSession session;
    session.set_user_cookies({{"p_skey", "bench"}, {"uin", "o0123456789"}});
    StatusLog log;
    Quiet observer;
    run_harvest(options, session, log, observer);
    // The verdict rests on the item count, not on the harvest's outcome: 350 items make pages of
    // 100, 100, 100 and 50, and losing the second leaves 100 + 100 + 50 = 250.
    return observer.items == 250;  // pages 0 and 2..3 read, page 1 lost
  });

  // Stopped while `escaped` still exists, since the feed handler reads it.
  server.stop();
  std::printf("%s\n", ok ? "every case refused within 300 MB" : "FAILED");
  return ok ? 0 : 1;
}
