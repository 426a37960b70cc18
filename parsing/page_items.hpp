// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A whole feeds answer -> records, with an account of what it held: every
// payload entry is parsed on its own (nothing of one item can reach
// another), and the items read are counted against the item records the
// answer holds, so that an item lost on the way is known.
#include <cstddef>
#include <string>

#include "parsing/feed_items.hpp"

namespace tessaly {

struct PageReading {
  std::size_t records = 0;     // the answer's item records (entries, or li.f-single tags)
  std::size_t extracted = 0;   // items handed over
  std::size_t unreadable = 0;  // entries that could not be parsed at all
  std::string first_error;     // why the first of those failed

  std::size_t lost() const { return records > extracted ? records - extracted : 0; }
};

// The number of li.f-single start tags in an HTML text, read as text (no
// parser): what a page holds however its markup nests.
std::size_t count_item_tags(const std::string& html);

// Reads every item of the feeds answer `body`. Where the answer has payload
// entries (html:'...'), each is parsed on its own with its exact data;
// otherwise the payload extraction's HTML is parsed whole. An entry that
// cannot be parsed is counted as unreadable, and the others are still read.
// Throws what extract_items throws when the answer has no entries.
PageReading read_page_items(const std::string& body, const Endpoints& endpoints, const ItemSink& sink,
                            Clock clock = &local_now);

}  // namespace tessaly
