// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One feed item as the archive keeps it: the record the lists are built from,
// plus what the page showed that the lists drop (the line breaks, every
// picture, the time as written).
#include <optional>
#include <string>
#include <vector>

#include "model/records.hpp"

namespace tessaly {

struct FeedItem {
  // Exactly the record the lists, the dashboard and the exports read: white
  // space collapsed, the first picture only, rewritten to the small size.
  MessagePtr message;
  // The post time as the page wrote it ("今天 12:30", "3分钟前", ...), no-break
  // spaces as plain ones; empty when the item shows no time.
  std::string time_text;
  // The post text with each line break of the page kept as '\n' (a <br>, or
  // an escaped line break in the answer), no-break spaces as plain ones.
  std::string text;
  // Every picture of the item, in page order, each address as the page gave
  // it (the medium size, not rewritten): one per picture anchor.
  std::vector<std::string> pictures;
  // The comment block's time as written, no-break spaces as plain ones.
  std::string comment_time_text;
  // The post time, whether or not the item has a text (the list record has
  // a time only beside a text): read from the time text, or the exact time
  // where the text says nothing readable; empty when neither is there.
  std::optional<DateTime> time;
  // What the service says exactly, where it says it: the post time in Unix
  // seconds, the item's id, for a forward the original's id, and the number
  // of comments.
  std::optional<long long> abstime;
  std::string id;
  std::string original_id;
  std::optional<long long> comment_count;
};

}  // namespace tessaly
