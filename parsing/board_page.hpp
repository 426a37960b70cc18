// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One answer of the message board (get_msgb) as records: every message with
// its replies, the private marker, its author and time; the markup kept as
// sent and also as safe text (markup_text.hpp).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

struct BoardEntry {
  std::string uin;
  std::string nickname;           // safe text
  std::string markup;             // as the service sent it
  std::string text;               // safe text with line breaks, emoticons named
  std::optional<long long> time;  // seconds since the epoch
};

struct BoardMessage : BoardEntry {
  std::string id;
  bool secret = false;  // a private message (悄悄话)
  std::vector<BoardEntry> replies;
};

struct BoardPage {
  std::optional<long long> total;  // data.total
  std::vector<BoardMessage> messages;
  long long unreadable = 0;  // entries without an id, or not objects
};

// The page an answer (already read as JSON) holds; nullopt when it holds
// no `data` object, so it cannot be a page.
std::optional<BoardPage> board_page(const nlohmann::json& answer);

}  // namespace tessaly
