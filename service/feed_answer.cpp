// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/feed_answer.hpp"

#include "core/utf8.hpp"
#include "service/http_client.hpp"

namespace tessaly {

namespace {

// The class every feed item's <li> carries.
constexpr const char* kItemMarker = "f-single";

// Either the code or the message is enough.
bool is_login_answer(const std::string& body) {
  // {"code":-3000,"subcode":-4001,"message":"请先登录空间",...}
  return body.find("\"code\":-3000") != std::string::npos || body.find("请先登录") != std::string::npos;
}

}  // namespace

bool holds_feed_item(const std::string& body) {
  return body.find(kItemMarker) != std::string::npos;
}

FeedAnswer classify_feed_answer(const std::string& body) {
  // The order matters: a feed item is looked for before the busy and login phrases, because a post
  // may quote them.
  if (body.empty()) return FeedAnswer::empty;
  if (!utf8::is_valid(body)) return FeedAnswer::not_utf8;
  if (holds_feed_item(body)) return FeedAnswer::usable;
  if (body.find("使用人数过多") != std::string::npos) return FeedAnswer::throttled;
  if (is_login_answer(body)) return FeedAnswer::login_expired;
  // Text without a known sign passes as usable even if it holds no item; the caller decides
  // whether that is a failure.
  return FeedAnswer::usable;
}

}  // namespace tessaly
