// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A local stand-in for the zone service and the public endpoints the program
// talks to, on 127.0.0.1. It speaks the service as the client expects it:
//
//   /ptqrshow          a real QR code PNG and a `qrsig` cookie
//   /ptqrlogin         status answers; checks the `qrsig` cookie and ptqrtoken
//   /check_sig         checks uin and ptsigx, answers a redirect that sets
//                      `p_skey`, `uin` and friends
//   /proxy/domain/<vip host>/fcg-bin/fcg_get_vipinfo_mobile
//                      "_Callback({...});" in GBK with white space around
//   /proxy/domain/<feeds host>/cgi-bin/feeds/feeds2_html_pav_all
//                      feed pages for offset and count (feed_generator.hpp)
//   /g?b=qq&nk=<uin>   avatars
//   /qzone_pic/<seed>/<id>/<size>&ek=1&kp=1, /psc/<seed>/<id>!/<size>/<name>
//                      feed pictures in the sizes s, m, b, o (pictures.hpp)
//   /hitokoto/         a one-line quotation as JSON {"hitokoto", "from"}
//   /announcement.md   the Markdown announcement
//
// A login is a successful signature check (or start_session()). The feed
// can change between logins, throttle from an offset on for a while, and the
// login can expire after some pages.
//
// Scenarios are chosen by SimulatorOptions; every request is recorded so
// tests can assert on path, query, cookies and headers. Usable in-process
// (tests, benchmarks, the window's demo mode) and as the stand-alone
// tessaly-zone-sim program.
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

#include "core/settings.hpp"
#include "service/http_client.hpp"
#include "tools/zone_sim/album_data.hpp"
#include "tools/zone_sim/blog_data.hpp"
#include "tools/zone_sim/board_data.hpp"
#include "tools/zone_sim/feed_generator.hpp"
#include "tools/zone_sim/feed_timeline.hpp"
#include "tools/zone_sim/pictures.hpp"
#include "tools/zone_sim/posts_generator.hpp"

namespace tessaly::sim {

// What the phone does with the QR code.
enum class ScanOutcome {
  confirm,    // "登录成功"
  refuse,     // "本次登录已被拒绝"
  expire,     // "二维码已失效"
  no_marker,  // an answer with none of the five markers, forever
};

enum class FaultKind {
  throttle,      // the "使用人数过多" answer without any feed item
  server_error,  // HTTP 500
  empty_body,    // HTTP 200 with nothing in it
  invalid_utf8,  // the page with bytes that are not UTF-8
  stall,         // half the page, then silence for SimulatorOptions::stall
  reset,         // the connection closes before the body
};

struct PageFault {
  FaultKind kind = FaultKind::server_error;
  int times = 1;          // how many matching requests it hits; -1: all of them
  long long count = 100;  // only requests for this many items; 0: any count
};

// The service too busy for a while: the first page request (one for more
// than count_probe items) at or past `from_offset` starts it, and for
// `lasting` from then on every feeds request gets the throttling answer.
struct Throttling {
  long long from_offset = 0;
  std::optional<std::chrono::milliseconds> lasting;  // nullopt: until stopped
};

// Feeds requests for at most this many items are the count search's probes;
// larger ones are page requests.
inline constexpr long long count_probe = 10;

struct SimulatorOptions {
  std::string uin = "123456789";  // the account that logs in
  std::string nick = "测试用户";  // its nickname (GBK-encodable)
  // The feed; its owner, image_base and profile_base are filled in by start().
  FeedOptions feed;
  ScanOutcome scan = ScanOutcome::confirm;
  // The status check (counted per QR code, from 1) that brings the outcome;
  // the one before it answers "二维码认证中", earlier ones "二维码未失效".
  int scan_after_polls = 2;
  // Added before every answer.
  std::chrono::milliseconds latency{0};
  // Feeds faults by offset.
  std::map<long long, PageFault> faults;
  // How long a stalled answer stays silent (it ends at once on stop()).
  std::chrono::milliseconds stall{std::chrono::seconds(60)};
  // Every feeds answer holds "img", whatever the offset.
  bool always_img = false;
  // The raw `uin` cookie value the login sets; default "o" + the uin padded
  // with zeros to ten digits.
  std::optional<std::string> uin_cookie;
  // Raw bytes of the VIP info answer, instead of the GBK JSON.
  std::optional<std::string> vip_body;
  // Serve https with a fresh self-signed certificate (see ca_file()).
  bool tls = false;
  // How the feed changes from one login to the next (nothing by default).
  FeedChanges changes;
  std::optional<Throttling> throttling;
  // The login expires after this many page requests: later feeds requests
  // get the "please log in" answer until the next login.
  std::optional<int> expire_after_pages;
  // Which pictures lack their large or original size.
  PictureSizes pictures;
  // The albums (none unless enabled).
  AlbumOptions albums;
  // The message board (empty unless filled).
  std::shared_ptr<BoardScript> board = std::make_shared<BoardScript>();
  // The blogs (none unless filled).
  std::shared_ptr<BlogScript> blogs = std::make_shared<BlogScript>();
  // The 说说 endpoints (posts_generator.hpp).
  PostsOptions posts;
};

struct SimState;  // the running simulator's state (sim_state.hpp)

struct RecordedRequest {
  std::string method;
  std::string path;       // decoded path
  std::string target;     // the request target as sent
  std::string raw_query;  // after "?", as sent
  KeyValues query;        // decoded, in the order sent
  KeyValues cookies;      // from the Cookie header, in order
  KeyValues headers;      // names in lower case
  std::chrono::steady_clock::time_point at;

  // The first value of a header (name in any case), or "".
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
  std::optional<std::string> cookie(const std::string& name) const;
  std::optional<std::string> query_value(const std::string& key) const;
  std::vector<std::string> query_values(const std::string& key) const;
};

class ZoneSimulator {
 public:
  explicit ZoneSimulator(SimulatorOptions options = {});
  ~ZoneSimulator();
  ZoneSimulator(const ZoneSimulator&) = delete;
  ZoneSimulator& operator=(const ZoneSimulator&) = delete;

  // Listens on host:port (port 0: any free port) and serves in the
  // background. Throws std::runtime_error when it cannot bind.
  void start(int port = 0, const std::string& host = "127.0.0.1");
  // Ends every stalled or delayed answer and stops; idempotent.
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https with tls).
  std::string origin() const;
  // A table whose service entries point here; logo, loading animation,
  // maker page and placeholder avatar keep their defaults.
  Endpoints endpoints() const;
  // With tls: a PEM file holding the certificate, to trust explicitly.
  const std::string& ca_file() const { return ca_file_; }

  const SimulatorOptions& options() const { return options_; }
  // The feed as the first login sees it (available after start()). Without
  // FeedChanges it is the feed every login sees.
  const Feed& feed() const { return feed_; }
  // The feed as feeds requests see it now (a copy).
  Feed served_feed() const;
  // Logins so far.
  int logins() const;
  // What a successful signature check does: the next login's feed and a
  // fresh session (tests that set the cookies directly call it).
  void start_session();
  // The `p_skey` and `uin` cookie values this simulator hands out.
  std::string p_skey() const;
  std::string uin_cookie() const;

  // Changes while running.
  void set_fault(long long offset, PageFault fault);
  void clear_faults();
  void set_scan(ScanOutcome outcome, int after_polls);
  // Arms throttling anew (nullopt: none).
  void set_throttling(std::optional<Throttling> throttling);
  // The login expires after `pages` page requests from now (nullopt: never).
  void set_session_expiry(std::optional<int> pages);

  std::vector<RecordedRequest> requests() const;
  // Requests whose path starts with `prefix`.
  std::vector<RecordedRequest> requests_to(const std::string& prefix) const;
  std::size_t feeds_request_count() const;
  void clear_requests();
  // Waits until at least `n` requests whose path starts with `prefix` have
  // arrived; false on time-out.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout,
                         const std::string& prefix = "") const;

  // Called (on the server's thread) for each feeds request as it arrives,
  // before its answer is made.
  void on_feeds_request(std::function<void(const RecordedRequest&)> hook);

 private:
  void make_feed();

  SimulatorOptions options_;
  Feed feed_;
  int port_ = 0;
  std::string host_ = "127.0.0.1";
  std::string ca_file_;
  std::unique_ptr<SimState> impl_;
};

// Command-line and demo helpers.
// Parses "confirm", "refuse", "expire", "none", optionally with ":K".
bool parse_scan(const std::string& text, ScanOutcome& outcome, int& after_polls);
// Parses "throttle", "500", "empty", "utf8", "stall", "reset".
bool parse_fault_kind(const std::string& text, FaultKind& kind);

}  // namespace tessaly::sim
