// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the search, the timeline and 那年今日 read of the content modules'
// tables beside the feed's items: each 说说 with its comments and replies,
// each board message with its replies, each blog (title, the text of its
// safe body, comments) and each album (name, description), as one entry.
//
// An entry's id is negative, so that it never meets a feed item's: the
// source in its low three bits, the row after them. A 说说 the feed holds
// too (linked by its tid) is no entry of its own: its texts go with the
// feed item's.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/item_kind.hpp"
#include "store/search_types.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly::module_search {

enum class Source : int { posts = 1, board = 2, blogs = 3, albums = 4 };

// "posts", "board", "blogs", "albums": the hit's `source`.
std::string_view source_key(Source source);
// "说说全文", "留言板", "日志", "相册": the cards' label.
std::string_view source_title(Source source);

inline bool is_module_id(std::int64_t id) {
  return id < 0;
}

// One entry, as the corpus reads it: texts whole, pictures counted.
struct ModuleEntry {
  std::int64_t id = 0;
  std::int64_t time = 0;  // archive micros
  std::string author_uin, author_name;
  std::string text;                    // with its line breaks
  std::optional<std::string> comment;  // comments and replies, a line each
  std::uint32_t pictures = 0;
  ItemKind kind = ItemKind::own;
};

struct ModuleEntries {
  std::vector<ModuleEntry> entries;  // newest first
  // The texts of the 说说 linked to feed items, by the item's id.
  std::unordered_map<std::int64_t, std::string> linked;
};

struct Owner {
  std::optional<std::string> uin, name;
};

// Every entry of the modules this archive has tables of (call inside a read
// snapshot).
ModuleEntries read_entries(sql::Db& db, const Owner& owner);

// Entries as search hits (without match ranges), a page of them with the
// same statements.
class HitLoader {
 public:
  HitLoader(sql::Db& db, Owner owner);
  ~HitLoader();
  HitLoader(const HitLoader&) = delete;
  HitLoader& operator=(const HitLoader&) = delete;

  // The entry with this id; nullopt when there is no such row any more.
  std::optional<SearchHit> load(std::int64_t id);

 private:
  struct Prepared;

  sql::Db& db_;
  Owner owner_;
  std::vector<std::unique_ptr<Prepared>> prepared_;  // one per module with tables
  bool prepared_all_ = false;
};

// Whether any module holds an entry.
bool has_entries(sql::Db& db);

}  // namespace tessaly::module_search
