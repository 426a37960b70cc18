// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/saved_picture_list.hpp"

#include <unordered_set>

#include "core/utf8.hpp"
#include "store/identity.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly {

// The inner joins leave out addresses without a picture row. Rows arrive newest item first, so
// keeping the first row of each address is enough to place it.
std::vector<SavedPictureEntry> saved_pictures_newest_first(Archive& archive, std::size_t text_characters) {
  sql::Statement query(
      archive.database(),
      "SELECT p.local_path, ip.url, i.sort_time, i.author_name, i.text "
      "FROM item_picture ip JOIN picture p ON p.url = ip.url JOIN item i ON i.id = ip.item_id "
      "WHERE p.status = 'saved' AND p.local_path IS NOT NULL AND p.local_path <> '' "
      "ORDER BY i.sort_time DESC, i.id, ip.position");
  std::vector<SavedPictureEntry> entries;
  std::unordered_set<std::string> seen;
  while (query.step()) {
    std::string address = query.text(1);
    // insert reports false for an address already met: shown at times 9 and 5, it stays at 9.
    if (!seen.insert(address).second) continue;
    SavedPictureEntry entry;
    entry.local_path = query.text(0);
    entry.address = std::move(address);
    entry.time = from_micros(query.integer(2));
    entry.author_name = query.text(3);
    const std::string text = query.text(4);
    // substr counts bytes, so the character limit is first turned into a byte offset.
    entry.text_start = text.substr(0, utf8::offset_of(text, text_characters));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace tessaly
