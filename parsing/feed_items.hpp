// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One feed page's HTML -> records: extract_items parses it (libxml2's lenient
// HTML parser) and reads one Message, with its author and comment block, out
// of every feed item, together with what the archive keeps beside it.
#include <functional>
#include <string>

#include "core/settings.hpp"
#include "core/datetime.hpp"
#include "model/feed_item.hpp"
#include "model/records.hpp"

namespace tessaly {

struct PayloadEntry;

// Receives what extract_items reads, item by item.
struct ItemSink {
  std::function<void(UserPtr)> on_friend;      // every author found, in order
  std::function<void(MessagePtr)> on_message;  // every feed item, in order
  // When set, receives every feed item in place of on_message: the same
  // Message plus its text with line breaks, all its pictures and time texts.
  std::function<void(FeedItem)> on_item;
};

// Parses `html` and reads every feed item (li with the classes
// "f-single f-s-s", in document order). For each item the author (if any) is
// given to on_friend first, then the finished Message to on_message (or the
// FeedItem to on_item), before the next item is read. `endpoints` build the
// authors' avatar and profile links; `clock` is "now" for the time texts.
// Returns the number of items read.
//
// Every part of an item comes from the item's own element: an item nested
// inside another (the service leaves elements unclosed) is cut out of it and
// read as an item of its own, after it. The text is the title paragraph's,
// or the info block's ("f-info") where there is no title paragraph. `entry`,
// when given, is the payload entry the HTML came from: its exact data
// (abstime, key, comment count) belong to the first item.
//
// Throws std::runtime_error when the document cannot be parsed at all;
// anything a callback throws passes through. Messages handed over before a
// failure stay handed over.
std::size_t extract_items(const std::string& html, const Endpoints& endpoints, const ItemSink& sink,
                          Clock clock = &local_now, const PayloadEntry* entry = nullptr);

}  // namespace tessaly
