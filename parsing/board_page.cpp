// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/board_page.hpp"

#include "parsing/json_answer.hpp"
#include "parsing/markup_text.hpp"

namespace tessaly {

namespace {

using json_answer::first_text;
using json_answer::number;
using json_answer::text;

std::optional<long long> first_number(const nlohmann::json& object, std::initializer_list<const char*> keys) {
  // Zero and negative values are passed over rather than returned: a pubtime of 0 with a positive
  // time yields the latter.
  for (const char* key : keys)
    if (const auto value = number(object, key); value && *value > 0) return value;
  return std::nullopt;
}

// The markup and its text: the HTML form when sent (its emoticons may still
// be in UBB), else the UBB form.
void read_content(const nlohmann::json& object, BoardEntry& entry) {
  const std::string html = first_text(object, {"htmlContent", "content"});
  if (!html.empty()) {
    entry.markup = html;
    entry.text = ubb_text(markup_text(html));
    return;
  }
  // Reached only when both HTML keys are empty. This form goes straight to ubb_text, without the
  // markup_text step used above.
  entry.markup = text(object, "ubbContent");
  entry.text = ubb_text(entry.markup);
}

// Messages and replies share this reader; what only a message has is filled in by board_page.
BoardEntry read_entry(const nlohmann::json& object) {
  BoardEntry entry;
  entry.uin = first_text(object, {"uin"});
  entry.nickname = clean_text(first_text(object, {"nickname", "nick", "name"}));
  read_content(object, entry);
  entry.time = first_number(object, {"pubtime", "time"});
  return entry;
}

}  // namespace

std::optional<BoardPage> board_page(const nlohmann::json& answer) {
  const nlohmann::json& data = json_answer::object(answer, "data");
  if (data.empty()) return std::nullopt;
  BoardPage page;
  page.total = number(data, "total");
  for (const nlohmann::json& item : json_answer::array(data, "commentList")) {
    std::string id = text(item, "id");
    // An id of 64 bytes is accepted and one of 65 is not. Each refused entry raises unreadable and
    // takes its replies with it.
    if (!item.is_object() || id.empty() || id.size() > 64) {
      ++page.unreadable;
      continue;
    }
    BoardMessage message;
    // Assigning through the base reference replaces just the BoardEntry part of the message,
    // leaving id, secret and replies to the lines below.
    static_cast<BoardEntry&>(message) = read_entry(item);
    message.id = std::move(id);
    message.secret = json_answer::flag(item, "secret");
    // A reply that is not an object is skipped without touching unreadable, which counts top-level
    // entries only.
    for (const nlohmann::json& reply : json_answer::array(item, "replyList"))
      if (reply.is_object()) message.replies.push_back(read_entry(reply));
    page.messages.push_back(std::move(message));
  }
  return page;
}

}  // namespace tessaly
