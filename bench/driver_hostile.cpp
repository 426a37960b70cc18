// SPDX-License-Identifier: GPL-3.0-or-later
// Memory and time against a hostile feeds service: a 200 MB page, an endless
// chunked body, a gzip body that expands to 1 GiB, a one-byte-a-second drip,
// and a whole harvest whose second page is 200 MB. Prints the time each case
// took and the process's peak memory after it; exits 1 when the peak passes
// 300 MB or a case was not refused.
//
//     build/bin/bench_hostile
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "service/harvest.hpp"
#include "service/http_client.hpp"
#include "tools/zone_sim/feed_generator.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#endif

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

long peak_rss_mb() {
#ifndef _WIN32
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;  // kilobytes on Linux
#else
  return -1;
#endif
}

// Streams `total` zero bytes as one gzip stream, compressed as it is read.
class ZeroBomb {
 public:
  explicit ZeroBomb(std::size_t total) : left_(total) {
    deflateInit2(&z_, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  }
  ~ZeroBomb() { deflateEnd(&z_); }
  ZeroBomb(const ZeroBomb&) = delete;
  ZeroBomb& operator=(const ZeroBomb&) = delete;
  std::string next() {
    static const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    while (out.empty() && !finished_) {
      const std::size_t take = std::min(left_, zeros.size());
      left_ -= take;
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      z_.avail_in = static_cast<uInt>(take);
      const int flush = left_ == 0 ? Z_FINISH : Z_NO_FLUSH;
      do {
        z_.next_out = reinterpret_cast<Bytef*>(buffer);
        z_.avail_out = sizeof buffer;
        if (deflate(&z_, flush) == Z_STREAM_END) finished_ = true;
        out.append(buffer, sizeof buffer - z_.avail_out);
      } while (z_.avail_out == 0);
    }
    return out;
  }

 private:
  z_stream z_{};
  std::size_t left_;
  bool finished_ = false;
};

void serve_huge(httplib::Response& res, std::size_t size) {
  res.set_content_provider(size, "text/plain",
                           [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             static const std::string block(1 << 16, 'x');
                             (void)offset;
                             return sink.write(block.data(), std::min(length, block.size()));
                           });
}

void routes(httplib::Server& server, const std::vector<std::string>& escaped) {
  server.Get("/huge", [](const httplib::Request&, httplib::Response& res) { serve_huge(res, 200u << 20); });
  server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
      static const std::string block(1 << 16, 'y');
      return sink.write(block.data(), block.size());
    });
  });
  server.Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
    auto bomb = std::make_shared<ZeroBomb>(std::size_t{1} << 30);
    res.set_header("Content-Encoding", "gzip");
    // Not a text type, or the server library would compress it once more.
    res.set_chunked_content_provider("application/octet-stream",
                                     [bomb](std::size_t, httplib::DataSink& sink) {
                                       const std::string piece = bomb->next();
                                       if (piece.empty()) {
                                         sink.done();
                                         return true;
                                       }
                                       return sink.write(piece.data(), piece.size());
                                     });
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
               if (offset == 100 && count == 100) return serve_huge(res, 200u << 20);
               res.set_content(sim::render_escaped_feed_page(escaped, static_cast<std::size_t>(offset),
                                                             static_cast<std::size_t>(count), "123456789"),
                               "application/x-javascript; charset=utf-8");
             });
}

struct Quiet : HarvestObserver {
  long long items = 0;
  void on_batch(HarvestBatch batch) override { items += static_cast<long long>(batch.messages.size()); }
};

}  // namespace

int main() {
  sim::FeedOptions feed;
  feed.size = 350;
  std::vector<std::string> escaped;
  for (const auto& item : sim::generate_feed(feed).items) escaped.push_back(sim::escape_item_html(item.html));
  httplib::Server server;
  routes(server, escaped);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  bool ok = true;
  const auto report = [&](const char* name, const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    const bool refused = run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = peak_rss_mb();
    std::printf("%-34s %-8s %6.2f s   peak RSS %4ld MB\n", name, refused ? "refused" : "READ", seconds, peak);
    ok = ok && refused && peak < 300;
  };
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
  RequestLimits drip = feeds;
  drip.total = 3s;
  report("one byte per 200 ms (total 3 s)", refused_get("/drip", drip));

  report("harvest with a 200 MB second page", [&] {
    ServiceOptions options;
    options.endpoints.profile_host = base;
    options.endpoints.feeds_host = "feeds.example";
    options.timeouts.retry_backoff = {10ms, 10ms, 10ms};
    options.trace = [](std::string_view) {};
    LoginSession session;
    session.set_user_cookies({{"p_skey", "bench"}, {"uin", "o0123456789"}});
    StatusLog log;
    Quiet observer;
    run_harvest(options, session, log, observer);
    return observer.items == 250;  // pages 0 and 2..3 read, page 1 lost
  });

  server.stop();
  serving.join();
  std::printf("%s\n", ok ? "every case refused within 300 MB" : "FAILED");
  return ok ? 0 : 1;
}
