// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/hostile_feed.hpp"

#include "tools/zone_sim/feed_generator.hpp"

namespace tessaly::test {

namespace {

// Serves a generated feed over loopback HTTP, with each item escaped once at construction. The
// handler that start() registers counts the request, records its Cookie header, sends redirects
// itself and leaves other bodies to answer(), which chooses one from the offset, the count and the
// public settings. Once an expired page has been served, expired_ stays set and later requests get
// the login answer too.
constexpr const char* kLoginAnswer =
    R"(_Callback({"code":-3000,"subcode":-4001,"message":"请先登录空间","default":0,"data":{}});)";
constexpr const char* kItemless = R"(_Callback({"code":0,"subcode":0,"message":"","data":{"data":[]}});)";

}  // namespace

HostileFeed::HostileFeed(std::size_t items) {
  sim::FeedOptions options;
  options.size = items;
  for (const auto& item : sim::generate_feed(options).items)
    escaped_.push_back(sim::escape_item_html(item.html));
}

// The handler uses the mutex and the vectors, which are destroyed before server_ because they are
// declared after it, so the server has to stop first.
HostileFeed::~HostileFeed() {
  server_.stop();
}

std::string HostileFeed::answer(long long offset, long long count) {
  if (expired_) return kLoginAnswer;
  const auto size = static_cast<long long>(escaped_.size());
  if (endless && count == 100) {
    sim::FeedOptions fresh;
    // The seed follows the offset, 200 giving 1200, so pages at different offsets come from
    // different seeds.
    fresh.size = static_cast<std::size_t>(count);
    fresh.seed = static_cast<std::uint64_t>(offset) + 1000;
    return sim::render_feed_page(sim::generate_feed(fresh).items, 0, fresh.size, "123456789");
  }
  // With 120 items, offset 250 becomes 10, and the lookup in modes below uses that wrapped offset.
  // The size is the divisor, so the feed needs at least one item.
  if (every_offset_has_items || endless) offset %= size;
  if (offset >= size && probe_body) return *probe_body;
  const std::string page = sim::render_escaped_feed_page(escaped_, static_cast<std::size_t>(offset),
                                                         static_cast<std::size_t>(count), "123456789");
  const auto mode = modes.find(offset);
  // Modes apply only to full page requests of 100 items; a request with another count gets the
  // plain page.
  if (count != 100 || mode == modes.end()) return page;
  switch (mode->second) {
    case PageMode::expired:
      expired_ = true;
      return kLoginAnswer;
    case PageMode::itemless:
      return kItemless;
    case PageMode::oversized:
      return page + "/*" + std::string(oversize_bytes, ' ') + "*/";
    case PageMode::nested: {
      std::string deep = "<li class=\"f-single f-s-s\">";
      for (int i = 0; i < 100000; ++i) deep += "<div>";
      deep += "</li>";
      std::vector<std::string> items{sim::escape_item_html(deep)};
      // The real items follow the deep one, so a client that drops it can still find the rest of
      // the page.
      for (long long i = offset; i < std::min(size, offset + count); ++i)
        items.push_back(escaped_[static_cast<std::size_t>(i)]);
      return sim::render_escaped_feed_page(items, 0, items.size(), "123456789");
    }
    // Reached only when a wrapped offset matches, since the handler looks up the raw one; the
    // plain page is served then.
    case PageMode::redirect:
      break;
  }
  return page;
}

void HostileFeed::start() {
  server_.server().Get(
      R"(/proxy/domain/([^/]+)/cgi-bin/feeds/feeds2_html_pav_all)",
      [this](const httplib::Request& req, httplib::Response& res) {
        ++requests_;
        {
          std::lock_guard lock(mutex_);
          cookie_headers_.push_back(req.get_header_value("Cookie"));
        }
        const long long offset = std::stoll(req.get_param_value("offset"));
        const long long count = std::stoll(req.get_param_value("count"));
        const auto mode = modes.find(offset);
        // Decided here because answer() returns only a body and cannot set a status.
        if (!expired_ && count == 100 && mode != modes.end() && mode->second == PageMode::redirect) {
          res.set_redirect(redirect_to, 302);
          return;
        }
        res.set_content(answer(offset, count), "application/x-javascript; charset=utf-8");
      });
  server_.start();
}

Endpoints HostileFeed::endpoints() const {
  Endpoints endpoints = default_endpoints();
  endpoints.profile_host = server_.url();
  endpoints.feeds_host = "feeds.example";
  return endpoints;
}

void HostileFeed::log_in(LoginSession& session) const {
  session.set_user_cookies({{"p_skey", secret_p_skey}, {"uin", "o0123456789"}, {"skey", "@SECRET-SKEY"}});
}

std::vector<std::string> HostileFeed::cookie_headers() const {
  std::lock_guard lock(mutex_);
  return cookie_headers_;
}

}  // namespace tessaly::test
