// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a feeds answer is, before it is parsed: usable, or one of the answers
// that hold no items for a known reason.
#include <string>

namespace tessaly {

enum class FeedAnswer {
  usable,         // well-formed UTF-8 text that is none of the below
  empty,          // no bytes at all
  not_utf8,       // bytes that are not UTF-8
  throttled,      // "使用人数过多" and no feed item: the service is busy
  login_expired,  // the "please log in" answer (code -3000): the session has ended
};

// The class of a feeds answer's body.
FeedAnswer classify_feed_answer(const std::string& body);

// True when the body holds at least one feed item's markup.
bool holds_feed_item(const std::string& body);

}  // namespace tessaly
