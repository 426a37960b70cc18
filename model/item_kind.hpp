// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which of the four lists an item's content text puts it in, by the same
// tests and in the same order as the classification of clean_content:
// "留言" makes a guest-book entry, else "转发" a forward, else the owner's
// name an own post, else other. The archive's search filters by this.
#include <optional>
#include <string_view>

namespace tessaly {

enum class ItemKind { own, guest_book, forward, other };

// `owner_name` unknown: no item is an own post. An item without content
// text is "other" (the lists leave such items out).
ItemKind kind_of_content(std::optional<std::string_view> content, std::optional<std::string_view> owner_name);

// "own", "guest_book", "forward", "other": the names used on the command
// line and in stored form.
std::string_view kind_name(ItemKind kind);
std::optional<ItemKind> kind_from_name(std::string_view name);
// The list's title: 说说, 留言, 转发, 其他.
std::string_view kind_title(ItemKind kind);

}  // namespace tessaly
