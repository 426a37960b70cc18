// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zone_sim/zone_simulator.hpp"

#include <filesystem>
#include <stdexcept>

#include "tools/zone_sim/request_text.hpp"
#include "tools/zone_sim/sim_state.hpp"
#include "tools/zone_sim/tls_server.hpp"

namespace tessaly::sim {

// Runs the simulator and gives its owner control over it. start() binds a port, builds the feed,
// adds the routes and then serves on a background thread; stop() undoes this and a later start()
// may follow. The owner's calls and the server's threads meet in SimState: setters and getters
// lock its mutex, and its condition variable wakes those waiting for requests or for the stop. The
// lookups on recorded requests and the option parsers need none of that state.
std::string RecordedRequest::header(const std::string& name) const {
  const std::string key = lower(name);
  for (const auto& [k, v] : headers)
    if (k == key) return v;
  return {};
}

// Tells a header sent with an empty value from an absent one; header() gives "" for both.
bool RecordedRequest::has_header(const std::string& name) const {
  const std::string key = lower(name);
  for (const auto& [k, v] : headers)
    if (k == key) return true;
  return false;
}

std::optional<std::string> RecordedRequest::cookie(const std::string& name) const {
  for (const auto& [k, v] : cookies)
    if (k == name) return v;
  return std::nullopt;
}

// The first value wins: "k=1&k=2" gives "1", while query_values gives both. A key sent without a
// value gives "", not nullopt.
std::optional<std::string> RecordedRequest::query_value(const std::string& key) const {
  for (const auto& [k, v] : query)
    if (k == key) return v;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::query_values(const std::string& key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : query)
    if (k == key) out.push_back(v);
  return out;
}

std::string SimState::cached_image(const std::string& key, const std::function<std::string()>& make) {
  {
    std::lock_guard lock(mutex);
    if (const auto it = image_cache.find(key); it != image_cache.end()) return it->second;
  }
  // Made without the lock, so a slow picture does not hold up other users of the state. Two
  // threads may therefore make the same picture at once; each returns its own bytes.
  std::string bytes = make();
  std::lock_guard lock(mutex);
  // Bounded by bytes, so that serving thousands of large pictures keeps the
  // memory flat.
  constexpr std::size_t cache_limit = 24u << 20;
  cached_bytes += bytes.size();
  // There is no eviction one by one: over 24 MiB the whole cache goes and the new picture starts
  // it again. A picture larger than the limit is still kept, until the next one is added.
  if (cached_bytes > cache_limit) {
    image_cache.clear();
    cached_bytes = bytes.size();
  }
  image_cache.emplace(key, bytes);
  return bytes;
}

void SimState::begin_session() {
  std::lock_guard lock(mutex);
  ++logins;
  session_pages = 0;
  // Before the first start() there is no timeline yet; the login is counted all the same and
  // make_feed() catches up. Assigning the pointer leaves the old version intact for whoever still
  // holds it.
  if (timeline) served = timeline->at_login(logins);
}

// SimState keeps a reference to options_, so options_ must be declared before impl_ and outlive
// it.
ZoneSimulator::ZoneSimulator(SimulatorOptions options)
    : options_(std::move(options)), impl_(std::make_unique<SimState>(options_)) {
  // These are working copies: the setters change them, while options() goes on reporting what was
  // configured.
  impl_->scan = options_.scan;
  impl_->scan_after = options_.scan_after_polls;
  impl_->faults = options_.faults;
  impl_->throttling = options_.throttling;
  impl_->expire_after_pages = options_.expire_after_pages;
  // Seeded from the account and the feed seed, so equal options give the same p_skey in every run.
  Random random(hash_text(options_.uin) ^ (options_.feed.seed * 31 + 7));
  impl_->p_skey = secret_token(random, 44);
  if (options_.uin_cookie) {
    impl_->uin_cookie = *options_.uin_cookie;
  } else {
    std::string padded = options_.uin;
    // "123456789" has nine digits, gets one zero and becomes "o0123456789". Longer numbers are not
    // cut.
    if (padded.size() < 10) padded.insert(0, 10 - padded.size(), '0');
    impl_->uin_cookie = "o" + padded;
  }
}

ZoneSimulator::~ZoneSimulator() {
  // The server thread must be joined before the state it uses is destroyed.
  stop();
  if (!ca_file_.empty()) {
    std::error_code ec;
    // The error_code form does not throw if the file is already gone, as a destructor must not.
    std::filesystem::remove(ca_file_, ec);
  }
}

std::string ZoneSimulator::origin() const {
  return std::string(options_.tls ? "https://" : "http://") + host_ + ":" + std::to_string(port_);
}

Endpoints ZoneSimulator::endpoints() const {
  Endpoints e = default_endpoints();
  const std::string base = origin();
  e.login_host = base;
  e.check_sig_host = base;
  e.login_success_url = base + "/qzone/v5/loginsucc.html?para=izone";
  e.mobile_proxy_host = base;
  // This and feeds_host stay bare host names: they are parts of the path below mobile_proxy_host,
  // as in /proxy/domain/<feeds host>/..., and are not connected to.
  e.vip_info_host = "vip.qzone.qq.com";
  e.profile_host = base;
  e.feeds_host = "ic2.qzone.qq.com";
  e.avatar_host = base;
  e.quote_url = base + "/hitokoto/";
  e.announcement_url = base + "/announcement.md";
  return e;
}

std::string ZoneSimulator::p_skey() const {
  return impl_->p_skey;
}

std::string ZoneSimulator::uin_cookie() const {
  return impl_->uin_cookie;
}

Feed ZoneSimulator::served_feed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->served ? impl_->served->feed : Feed{};
}

int ZoneSimulator::logins() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->logins;
}

void ZoneSimulator::start_session() {
  impl_->begin_session();
}

void ZoneSimulator::set_fault(long long offset, PageFault fault) {
  std::lock_guard lock(impl_->mutex);
  // Replaces the whole entry for this offset, its `times` included.
  impl_->faults[offset] = fault;
}

void ZoneSimulator::clear_faults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

void ZoneSimulator::set_scan(ScanOutcome outcome, int after_polls) {
  std::lock_guard lock(impl_->mutex);
  impl_->scan = outcome;
  impl_->scan_after = after_polls;
}

void ZoneSimulator::set_throttling(std::optional<Throttling> throttling) {
  std::lock_guard lock(impl_->mutex);
  impl_->throttling = throttling;
  // The marks of an earlier run are cleared too, or its end time would carry over to the new
  // setting.
  impl_->throttle_started = false;
  impl_->throttled_until.reset();
}

void ZoneSimulator::set_session_expiry(std::optional<int> pages) {
  std::lock_guard lock(impl_->mutex);
  impl_->expire_after_pages = pages;
  // Pages already served do not count towards the new limit.
  impl_->session_pages = 0;
}

std::vector<RecordedRequest> ZoneSimulator::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

std::vector<RecordedRequest> ZoneSimulator::requests_to(const std::string& prefix) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->records)
    if (r.path.compare(0, prefix.size(), prefix) == 0) out.push_back(r);
  return out;
}

std::size_t ZoneSimulator::feeds_request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->feeds_requests;
}

void ZoneSimulator::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->records.clear();
  impl_->feeds_requests = 0;
}

bool ZoneSimulator::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout,
                                      const std::string& prefix) const {
  std::unique_lock lock(impl_->mutex);
  // The condition is tested before the first wait, so requests that arrived earlier count and n =
  // 0 returns at once. An empty prefix matches every path.
  return impl_->changed.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& r : impl_->records)
      if (r.path.compare(0, prefix.size(), prefix) == 0) ++seen;
    return seen >= n;
  });
}

void ZoneSimulator::on_feeds_request(std::function<void(const RecordedRequest&)> hook) {
  std::lock_guard lock(impl_->mutex);
  impl_->feeds_hook = std::move(hook);
}

void ZoneSimulator::stop() {
  // No server means never started, already stopped or failed to bind.
  if (!impl_->server) return;
  {
    std::lock_guard lock(impl_->mutex);
    // Set under the mutex, so that a pause() between testing the flag and falling asleep cannot
    // miss the wake-up. It comes before the join, which would otherwise wait for sleeping handlers
    // to run out their time.
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // Only after the join, since the thread's lambda refers to the server.
  impl_->server.reset();
}

void ZoneSimulator::start(int port, const std::string& host) {
  if (impl_->server) throw std::runtime_error("the simulator is already running");
  host_ = host;
  SimState& impl = *impl_;
  // Left true by an earlier stop(), it would make every pause() give up at once.
  impl.stopping = false;
  ServerSetUp set_up = make_server(options_.tls);
  if (!set_up.ca_file.empty()) ca_file_ = set_up.ca_file;
  impl.server = std::move(set_up.server);
  httplib::Server& server = *impl.server;
  // An idle kept-alive connection holds one of the server's threads until it
  // times out (5 s); with the library's 8 threads, a client that opens a few
  // more connections (the window's picture loader beside its other network
  // users) could see a request wait those 5 s for a thread.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Both ways end in the bound port or -1, so one test below covers them.
  port_ = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (port_ <= 0) {
    // Without a server, stop() has nothing to do and start() can be tried again.
    impl.server.reset();
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  }
  // The origin holds the port, so it is known only after the bind; make_feed() needs it for its
  // links.
  impl.origin = origin();
  impl.endpoints = endpoints();
  make_feed();

  // All routes are added before the thread starts, because the server's threads read the handler
  // tables without a lock.
  add_request_recording(server, impl);
  add_login_routes(server, impl);
  add_feed_routes(server, impl);
  add_picture_routes(server, impl);
  add_extra_routes(server, impl);
  add_album_routes(server, impl);
  add_board_routes(server, impl);
  add_blog_routes(server, impl);
  add_posts_routes(server, impl);

  impl.thread = std::thread([&server] { server.listen_after_bind(); });
  // The socket accepts connections from the bind on; wait for the accept loop
  // so that stop() always finds it running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ZoneSimulator::make_feed() {
  // The feed points its pictures and profile links here.
  FeedOptions feed_options = options_.feed;
  feed_options.owner_uin = options_.uin;
  feed_options.owner_nick = options_.nick;
  feed_options.image_base = origin();
  feed_options.profile_base = origin();
  auto timeline = std::make_unique<FeedTimeline>(feed_options, options_.feed.size, options_.changes);
  auto first = timeline->at_login(1);
  // Copied here because `first` may be moved into the shared state below.
  feed_ = first->feed;
  std::lock_guard lock(impl_->mutex);
  impl_->timeline = std::move(timeline);
  // After a restart the login count goes on: with three logins so far, version 3 is served, while
  // none or one gives the first. The local `timeline` has been moved from, so the member is used.
  impl_->served = impl_->logins > 1 ? impl_->timeline->at_login(impl_->logins) : std::move(first);
}

// "refuse:3" sets refuse and 3; plain "refuse" leaves after_polls alone. The outcome is written
// before the number is read, so on false the caller must not use either output.
bool parse_scan(const std::string& text, ScanOutcome& outcome, int& after_polls) {
  const auto colon = text.find(':');
  const std::string name = text.substr(0, colon);
  if (name == "confirm")
    outcome = ScanOutcome::confirm;
  else if (name == "refuse")
    outcome = ScanOutcome::refuse;
  else if (name == "expire")
    outcome = ScanOutcome::expire;
  else if (name == "none")
    outcome = ScanOutcome::no_marker;
  else
    return false;
  if (colon != std::string::npos) {
    try {
      after_polls = std::stoi(text.substr(colon + 1));
    } catch (const std::exception&) {
      return false;
    }
    if (after_polls < 1) return false;
  }
  return true;
}

// The match is exact and case-sensitive; on false, kind keeps its value.
bool parse_fault_kind(const std::string& text, FaultKind& kind) {
  if (text == "throttle")
    kind = FaultKind::throttle;
  else if (text == "500")
    kind = FaultKind::server_error;
  else if (text == "empty")
    kind = FaultKind::empty_body;
  else if (text == "utf8")
    kind = FaultKind::invalid_utf8;
  else if (text == "stall")
    kind = FaultKind::stall;
  else if (text == "reset")
    kind = FaultKind::reset;
  else
    return false;
  return true;
}

}  // namespace tessaly::sim
