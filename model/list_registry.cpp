// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/list_registry.hpp"

namespace tessaly {

// Scans the table for an exact, case-sensitive key; the pointer refers to the static table, so
// nobody frees it.
const ListEntry* find_content_list(std::string_view key) {
  for (const ListEntry& entry : content_lists)
    if (entry.key == key) return &entry;
  return nullptr;
}

std::string_view list_kind_word(ListKind kind) {
  return kind == ListKind::users ? "user" : "message";
}

}  // namespace tessaly
