// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The running simulator's shared state, and what its routes see. Internal to
// the simulator: the routes live in files by role (login_routes.cpp, ...)
// and each adds its handlers to the server.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "tools/zone_sim/feed_timeline.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace tessaly::sim {

struct SimState {
  const SimulatorOptions& options;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  Endpoints endpoints;  // as they point here once started
  std::string origin;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Everything below is guarded by `mutex`.
  bool stopping = false;
  std::vector<RecordedRequest> records;
  std::size_t feeds_requests = 0;
  std::map<std::string, int> polls;               // qrsig -> status checks seen
  std::map<std::string, std::string> signatures;  // ptsigx -> uin cookie it was issued for
  std::map<long long, PageFault> faults;
  ScanOutcome scan = ScanOutcome::confirm;
  int scan_after = 2;
  std::function<void(const RecordedRequest&)> feeds_hook;
  std::map<std::string, std::string> image_cache;
  std::size_t cached_bytes = 0;
  std::uint64_t counter = 0;
  std::uint64_t quotes_served = 0;

  // The session: logins so far, page requests since the last one, and
  // whether it has expired.
  int logins = 0;
  int session_pages = 0;
  std::optional<int> expire_after_pages;
  // Throttling: armed by options.throttling or set_throttling; once a page
  // request reaches its offset it runs until `throttled_until` (nullopt: on).
  std::optional<Throttling> throttling;
  bool throttle_started = false;
  std::optional<std::chrono::steady_clock::time_point> throttled_until;

  std::unique_ptr<FeedTimeline> timeline;
  std::shared_ptr<const FeedVersion> served;  // what feeds requests see now

  std::string p_skey;
  std::string uin_cookie;

  explicit SimState(const SimulatorOptions& o) : options(o) {}

  // Waits `duration` unless the simulator stops first; false when stopping.
  bool pause(std::chrono::milliseconds duration) const {
    if (duration.count() <= 0) return true;
    std::unique_lock lock(mutex);
    return !changed.wait_for(lock, duration, [&] { return stopping; });
  }

  // The configured latency before an answer; false when stopping.
  bool delay() const { return pause(options.latency); }

  std::string cached_image(const std::string& key, const std::function<std::string()>& make);

  // A successful login: the next feed version and a fresh session. Locks.
  void begin_session();
};

// The routes, by role. Each handler captures `impl`, which outlives the server.
void add_request_recording(httplib::Server& server, SimState& impl);
void add_login_routes(httplib::Server& server, SimState& impl);
void add_feed_routes(httplib::Server& server, SimState& impl);
void add_picture_routes(httplib::Server& server, SimState& impl);
void add_extra_routes(httplib::Server& server, SimState& impl);
void add_album_routes(httplib::Server& server, SimState& impl);
void add_board_routes(httplib::Server& server, SimState& impl);
void add_blog_routes(httplib::Server& server, SimState& impl);
void add_posts_routes(httplib::Server& server, SimState& impl);

// True when the request carries this simulator's session cookies and a
// matching g_tk (every one of them).
bool session_ok(const SimState& impl, const httplib::Request& req);

}  // namespace tessaly::sim
