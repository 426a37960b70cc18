#pragma once
// One feed item as the archive keeps it: the record the lists are built from,
// plus what the page showed that the lists drop (the line breaks, every
// picture, the time as written).
#include <string>
#include <vector>

#include "model/records.hpp"

namespace tessaly {

struct FeedItem {
  // Exactly the record the lists, the dashboard and the exports read: white
  // space collapsed, the first picture only, rewritten to the small size.
  MessagePtr message;
  // The post time as the page wrote it ("今天 12:30", "3分钟前", ...).
  std::string time_text;
  // The post text with each line break of the page kept as '\n'.
  std::string text;
  // Every picture of the item, in page order, each address as the page gave it.
  std::vector<std::string> pictures;
};

}  // namespace tessaly
