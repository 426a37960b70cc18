// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lists a login's content is sorted into, in one table and in the order
// of the window's tabs: the route key, the title (tab, export file names),
// the kind of records, the cards per page in the window and the collection
// of ContentState that holds it. The window's tabs and list views, its
// command line and the terminal's exports all read it; a new list is one
// entry here and its collection (content_state.hpp, filled by cleanup.cpp).
#include <array>
#include <string_view>
#include <vector>

#include "model/content_state.hpp"

namespace tessaly {

enum class ListKind { messages, users };

struct ListEntry {
  std::string_view key;    // the route key, e.g. "User"
  std::string_view title;  // e.g. "说说列表"
  ListKind kind;
  int page_size;                                    // cards on one page of the window's list view
  std::vector<MessagePtr> ContentState::*messages;  // set for ListKind::messages
  std::vector<UserPtr> ContentState::*users;        // set for ListKind::users
};

inline constexpr std::array<ListEntry, 5> content_lists = {{
    {"User", "说说列表", ListKind::messages, 2, &ContentState::user_says, nullptr},
    {"Leave", "留言列表", ListKind::messages, 1, &ContentState::leaves, nullptr},
    {"Friends", "好友列表", ListKind::users, 4, nullptr, &ContentState::friends},
    {"Forward", "转发列表", ListKind::messages, 2, &ContentState::forward, nullptr},
    {"Other", "其他列表", ListKind::messages, 2, &ContentState::other, nullptr},
}};

// The entry of `key`, or nullptr.
const ListEntry* find_content_list(std::string_view key);

// The kind's word for QML: "message" or "user".
std::string_view list_kind_word(ListKind kind);

}  // namespace tessaly
