// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/item_kind.hpp"

#include <array>

namespace tessaly {

// Sorts a content text into a kind by the first matching test, and maps kinds to and from their
// words through one table. The order decides: a text with both "留言" and "转发" is a guest-book
// entry.
ItemKind kind_of_content(std::optional<std::string_view> content,
                         std::optional<std::string_view> owner_name) {
  if (!content) return ItemKind::other;
  if (content->find("留言") != std::string_view::npos) return ItemKind::guest_book;
  if (content->find("转发") != std::string_view::npos) return ItemKind::forward;
  if (owner_name && content->find(*owner_name) != std::string_view::npos) return ItemKind::own;
  return ItemKind::other;
}

namespace {

struct KindWords {
  ItemKind kind;
  std::string_view name;
  std::string_view title;
};

// The rows must stand in the order of the ItemKind enumerators, because kind_name and kind_title
// use the enumerator's value as the index: guest_book is 1, the second row.
constexpr std::array<KindWords, 4> kind_words = {{
    {ItemKind::own, "own", "说说"},
    {ItemKind::guest_book, "guest_book", "留言"},
    {ItemKind::forward, "forward", "转发"},
    {ItemKind::other, "other", "其他"},
}};

}  // namespace

std::string_view kind_name(ItemKind kind) {
  return kind_words[static_cast<std::size_t>(kind)].name;
}

std::string_view kind_title(ItemKind kind) {
  return kind_words[static_cast<std::size_t>(kind)].title;
}

std::optional<ItemKind> kind_from_name(std::string_view name) {
  for (const KindWords& w : kind_words) {
    if (w.name == name) return w.kind;
  }
  return std::nullopt;
}

}  // namespace tessaly
