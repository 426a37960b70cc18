// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the search and the timeline read of every item, held in memory: its
// place in time, author, pictures, kind and its texts with Latin letters in
// lower case, one after another in a single buffer. A scan of that buffer
// answers the queries the trigram index cannot (one and two characters)
// in a few milliseconds, where reading every row of the table takes far
// longer; the filters and the timeline read the same entries.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/item_kind.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly {

struct CorpusEntry {
  std::int64_t id = 0;
  std::int64_t sort_time = 0;
  std::uint32_t text_begin = 0;  // the entry's texts in the buffer
  std::uint32_t text_end = 0;
  // Texts always held, whatever the texts above: a module entry's own, or
  // the 说说 linked to a feed item (store/module_search.hpp).
  std::uint32_t extra_begin = 0;
  std::uint32_t extra_end = 0;
  std::uint32_t person = 0;  // into people(); no_person without an author
  std::uint32_t pictures = 0;
  ItemKind kind = ItemKind::other;
};

struct CorpusPerson {
  std::string uin;
  std::string name;  // the newest name met
};

class SearchCorpus {
 public:
  static constexpr std::uint32_t no_person = UINT32_MAX;

  // Reads every item and every entry of the content modules, in one order;
  // call inside a read snapshot. Without `with_texts` the feed items' texts
  // are left out (the timeline and the filters need none of them), and
  // containing() and holds() find only the modules' texts.
  SearchCorpus(sql::Db& db, bool with_texts);

  bool has_texts() const { return has_texts_; }

  // Newest first (ties in the order first stored), as the lists show them.
  const std::vector<CorpusEntry>& entries() const { return entries_; }
  const std::vector<CorpusPerson>& people() const { return people_; }
  std::optional<std::uint32_t> person_of(const std::string& uin) const;
  std::optional<std::size_t> entry_of(std::int64_t id) const;
  const std::optional<std::string>& owner_name() const { return owner_name_; }
  const std::optional<std::string>& owner_uin() const { return owner_uin_; }

  // The entries whose texts hold `needle` (already folded), in entry order.
  std::vector<std::size_t> containing(std::string_view needle) const;
  // Whether one entry's texts hold `needle` (already folded).
  bool holds(std::size_t entry, std::string_view needle) const;
  // The entries whose modules' texts hold `needle` (already folded), in
  // entry order: what the full-text index of the items cannot find.
  std::vector<std::size_t> containing_extra(std::string_view needle) const;

  // What the connection has seen change; a different value means reload.
  static std::pair<std::int64_t, std::int64_t> change_stamp(sql::Db& db);
  std::pair<std::int64_t, std::int64_t> stamp() const { return stamp_; }

 private:
  std::uint32_t person_index(std::string_view uin, std::string_view name);
  // The needle's byte that is rarest in the texts: candidates are looked for
  // by it.
  std::size_t anchor_of(std::string_view needle) const;
  // The entries whose texts in `buffer` (those ending at End) hold `needle`.
  template <std::uint32_t CorpusEntry::*End>
  std::vector<std::size_t> scan(const std::string& buffer, std::string_view needle) const;

  // Heterogeneous look-up by string_view, without a string per row.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  std::vector<CorpusEntry> entries_;
  std::string buffer_;
  std::string extra_;
  std::vector<CorpusPerson> people_;
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> person_by_uin_;
  std::array<std::size_t, 256> byte_counts_{};
  std::unordered_map<std::int64_t, std::uint32_t> entry_by_id_;
  std::optional<std::string> owner_name_;
  std::optional<std::string> owner_uin_;
  std::pair<std::int64_t, std::int64_t> stamp_;
  bool has_texts_ = false;
};

// Latin capitals to small letters, everything else as it is.
std::string fold_case(std::string_view text);

}  // namespace tessaly
