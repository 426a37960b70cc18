// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A feeds service on loopback that serves a generated feed and turns hostile
// at chosen offsets: the expired-login answer, an item-less page, a redirect
// to another origin, an oversized page, a page nested too deep, or, for the
// whole feed, an answer with feed items at every offset (new ones on every
// page, if asked: a feed without end). Probes past the end
// can carry a body of the test's own.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "service/login_session.hpp"
#include "support/local_server.hpp"

namespace tessaly::test {

enum class PageMode {
  expired,    // this and every later request: {"code":-3000,...,"message":"请先登录空间"}
  itemless,   // a well-formed answer without any feed item
  redirect,   // 302 to redirect_to
  oversized,  // oversize_bytes of filler around the real page
  nested,     // an item nested 100 000 levels deep before the page's items
};

class HostileFeed {
 public:
  explicit HostileFeed(std::size_t items);
  ~HostileFeed();

  // Set before start().
  std::map<long long, PageMode> modes;    // by page offset (requests for 100 items)
  bool every_offset_has_items = false;    // the page for offset o is that for o % size
  bool endless = false;                   // as above, and every page holds items never served before
  std::optional<std::string> probe_body;  // the answer to probes past the end
  std::string redirect_to;
  std::size_t oversize_bytes = 3 * 1024 * 1024;

  void start();
  Endpoints endpoints() const;
  // A session the server accepts (it checks nothing).
  void log_in(LoginSession& session) const;
  std::size_t size() const { return escaped_.size(); }
  int feeds_requests() const { return requests_.load(); }
  std::vector<std::string> cookie_headers() const;

  static constexpr const char* secret_p_skey = "SECRET-P-SKEY-0123456789";

 private:
  std::string answer(long long offset, long long count);

  LocalServer server_;
  std::vector<std::string> escaped_;
  std::atomic<int> requests_{0};
  std::atomic<bool> expired_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> cookie_headers_;
};

}  // namespace tessaly::test
