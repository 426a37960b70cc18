// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/search_corpus.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "store/module_search.hpp"
#include "store/search_internal.hpp"

namespace tessaly {

namespace {

// Builds the in-memory copy of the archive that searches scan, and answers which entries hold a
// text. The constructor merges item rows and module entries into one newest-first list, appending
// folded texts to two buffers: one for the items' own texts, one for the modules'. Each entry
// keeps its offsets into both, so a hit's byte position leads back to its entry. Nothing is
// changed after construction; a caller compares the stamp with a fresh one to learn that the copy
// is out of date. Needles have to be folded first, because the buffers are.
constexpr char separator = '\0';  // between the texts: no match spans two

// Appends the text whole, then folds it in place: far cheaper than a byte
// at a time, and the loop is one the compiler vectorises.
void append_folded(std::string& out, std::string_view text) {
  // Kept as an offset, not a pointer, since the append may move the buffer. Adding 32 to a capital
  // gives its small letter ('Q', 81, becomes 'q', 113); the separator lies outside the range and
  // stays as it is.
  const std::size_t from = out.size();
  out.append(text);
  out += separator;
  char* c = out.data() + from;
  char* const end = out.data() + out.size();
  for (; c != end; ++c) *c = static_cast<char>(*c + ((*c >= 'A' && *c <= 'Z') ? 'a' - 'A' : 0));
}

}  // namespace

// Only ASCII capitals change. The bytes of a multi-byte UTF-8 character lie outside A to Z, so
// they pass through and the length stays the same.
std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// Both halves are needed: data_version moves when another connection commits, while total_changes
// counts the rows changed through this one.
std::pair<std::int64_t, std::int64_t> SearchCorpus::change_stamp(sql::Db& db) {
  return {db.scalar("PRAGMA data_version"), sqlite3_total_changes64(db.handle())};
}

// The stamp is taken before any row is read. Entries are appended together with their texts, so
// text_end and extra_end never decrease from one entry to the next, which scan() relies on.
SearchCorpus::SearchCorpus(sql::Db& db, bool with_texts) : stamp_(change_stamp(db)), has_texts_(with_texts) {
  owner_name_ = search_detail::owner_name(db);
  owner_uin_ = search_detail::owner_uin(db);
  std::unordered_map<std::int64_t, std::uint32_t> pictures;
  sql::Statement picture_rows(db, "SELECT item_id, count(*) FROM item_picture GROUP BY item_id");
  while (picture_rows.step())
    pictures[picture_rows.integer(0)] = static_cast<std::uint32_t>(picture_rows.integer(1));

  const auto count = static_cast<std::size_t>(db.scalar("SELECT count(*) FROM item"));
  entries_.reserve(count);
  entry_by_id_.reserve(count);
  if (with_texts) buffer_.reserve(count * 320);  // about what a feed's item, comment and name take
  const module_search::ModuleEntries modules = module_search::read_entries(db, {owner_uin_, owner_name_});
  auto next_module = modules.entries.begin();
  // Module texts go to extra_ even when the item texts are left out. The empty range at the
  // current end of buffer_ keeps the offsets there in order.
  const auto add_module_entry = [&](const module_search::ModuleEntry& m) {
    CorpusEntry entry;
    entry.id = m.id;
    entry.sort_time = m.time;
    entry.person = m.author_uin.empty() ? no_person : person_index(m.author_uin, m.author_name);
    entry.pictures = m.pictures;
    entry.kind = m.kind;
    entry.text_begin = entry.text_end = static_cast<std::uint32_t>(buffer_.size());
    entry.extra_begin = static_cast<std::uint32_t>(extra_.size());
    append_folded(extra_, m.text);
    if (m.comment) append_folded(extra_, *m.comment);
    append_folded(extra_, m.author_name);
    entry.extra_end = static_cast<std::uint32_t>(extra_.size());
    entry_by_id_.emplace(entry.id, static_cast<std::uint32_t>(entries_.size()));
    entries_.push_back(entry);
  };
  sql::Statement rows(
      db, with_texts
              ? "SELECT id, coalesce(exact_time, sort_time), has_author, author_uin, author_name, content, "
                "sort_time, text, comment_content FROM item_with_content ORDER BY sort_time DESC, id"
              : "SELECT id, coalesce(exact_time, sort_time), has_author, author_uin, "
                "author_name, content, sort_time "
                "FROM item_with_content ORDER BY sort_time DESC, id");
  // Column 6 is the plain sort_time the rows are ordered by; column 1 may hold exact_time instead
  // and would not suit the merge. The comparison is strict, so a module entry with the same time
  // as an item follows it.
  while (rows.step()) {
    // The modules' entries go in where their time falls among the items'.
    for (; next_module != modules.entries.end() && next_module->time > rows.integer(6); ++next_module)
      add_module_entry(*next_module);
    CorpusEntry entry;
    entry.id = rows.integer(0);
    entry.sort_time = rows.integer(1);
    entry.person = rows.integer(2) != 0 ? person_index(rows.text_view(3), rows.text_view(4)) : no_person;
    if (const auto found = pictures.find(entry.id); found != pictures.end()) entry.pictures = found->second;
    // NULL is kept apart from an empty string, so that kind_of_content can tell the two cases.
    const std::optional<std::string_view> content =
        rows.is_null(5) ? std::nullopt : std::optional<std::string_view>(rows.text_view(5));
    entry.kind = kind_of_content(content, owner_name_);
    entry.text_begin = static_cast<std::uint32_t>(buffer_.size());
    if (with_texts) {
      append_folded(buffer_, rows.text_view(7));
      if (!rows.is_null(8)) append_folded(buffer_, rows.text_view(8));
      append_folded(buffer_, rows.text_view(4));
    }
    entry.text_end = static_cast<std::uint32_t>(buffer_.size());
    entry.extra_begin = static_cast<std::uint32_t>(extra_.size());
    if (const auto post = modules.linked.find(entry.id); post != modules.linked.end())
      append_folded(extra_, post->second);
    entry.extra_end = static_cast<std::uint32_t>(extra_.size());
    entry_by_id_.emplace(entry.id, static_cast<std::uint32_t>(entries_.size()));
    entries_.push_back(entry);
  }
  // What is left is no newer than the last item, or there were no items at all.
  for (; next_module != modules.entries.end(); ++next_module) add_module_entry(*next_module);
  buffer_.shrink_to_fit();
  extra_.shrink_to_fit();
  // Every seventh byte is count enough, and never in step with UTF-8's
  // three-byte characters.
  for (std::size_t i = 0; i < buffer_.size(); i += 7) ++byte_counts_[static_cast<unsigned char>(buffer_[i])];
}

// Ties keep the earlier position. With counts of 50, 20 and 70 for the bytes of "the", the anchor
// is 1, the "h". The counts are a sample of buffer_ alone, also used for scans of extra_; they
// affect the speed of a scan, not its result.
std::size_t SearchCorpus::anchor_of(std::string_view needle) const {
  std::size_t anchor = 0;
  for (std::size_t i = 1; i < needle.size(); ++i) {
    if (byte_counts_[static_cast<unsigned char>(needle[i])] <
        byte_counts_[static_cast<unsigned char>(needle[anchor])]) {
      anchor = i;
    }
  }
  return anchor;
}

// The first name met for a uin stays, which is the newest because rows arrive newest first. People
// are only appended, so an index stored in an entry remains valid.
std::uint32_t SearchCorpus::person_index(std::string_view uin, std::string_view name) {
  if (const auto known = person_by_uin_.find(uin); known != person_by_uin_.end()) return known->second;
  const auto index = static_cast<std::uint32_t>(people_.size());
  person_by_uin_.emplace(std::string(uin), index);
  people_.push_back({std::string(uin), std::string(name)});
  return index;
}

std::optional<std::uint32_t> SearchCorpus::person_of(const std::string& uin) const {
  const auto found = person_by_uin_.find(uin);
  if (found == person_by_uin_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::size_t> SearchCorpus::entry_of(std::int64_t id) const {
  const auto found = entry_by_id_.find(id);
  if (found == entry_by_id_.end()) return std::nullopt;
  return found->second;
}

// `entry` must be a valid index. Unlike scan(), which returns nothing for an empty needle, this
// reports true for one.
bool SearchCorpus::holds(std::size_t entry, std::string_view needle) const {
  const CorpusEntry& e = entries_[entry];
  return std::string_view(buffer_).substr(e.text_begin, e.text_end - e.text_begin).find(needle) !=
             std::string_view::npos ||
         std::string_view(extra_).substr(e.extra_begin, e.extra_end - e.extra_begin).find(needle) !=
             std::string_view::npos;
}

// Both lists are in ascending order, as set_union requires, and an entry found in both appears
// once: {1, 4} and {2, 4} give {1, 2, 4}.
std::vector<std::size_t> SearchCorpus::containing(std::string_view needle) const {
  std::vector<std::size_t> found = scan<&CorpusEntry::text_end>(buffer_, needle);
  if (extra_.empty()) return found;
  const std::vector<std::size_t> more = containing_extra(needle);
  std::vector<std::size_t> both;
  both.reserve(found.size() + more.size());
  std::set_union(found.begin(), found.end(), more.begin(), more.end(), std::back_inserter(both));
  return both;
}

std::vector<std::size_t> SearchCorpus::containing_extra(std::string_view needle) const {
  return scan<&CorpusEntry::extra_end>(extra_, needle);
}

// memchr jumps to the next anchor byte, and the whole needle is compared only there. Positions
// only move forward, so `entry` does too and the result comes out sorted without duplicates.
template <std::uint32_t CorpusEntry::*End>
std::vector<std::size_t> SearchCorpus::scan(const std::string& buffer, std::string_view needle) const {
  std::vector<std::size_t> found;
  if (needle.empty() || buffer.size() < needle.size()) return found;
  const std::size_t anchor = anchor_of(needle);
  const char want = needle[anchor];
  const char* base = buffer.data();
  const char* end = base + buffer.size();
  // No match can have its anchor byte earlier than this, so `start` below does not fall before the
  // buffer.
  const char* s = base + anchor;
  std::size_t entry = 0;
  while (s < end) {
    s = static_cast<const char*>(std::memchr(s, want, static_cast<std::size_t>(end - s)));
    if (!s) break;
    const char* start = s - anchor;
    if (start + needle.size() > end || std::memcmp(start, needle.data(), needle.size()) != 0) {
      ++s;
      continue;
    }
    // Entries with an empty range are passed over, as their end equals the one before: with ends
    // 4, 4 and 9, a match at 5 belongs to the third entry. After a hit the scan resumes at the
    // first place where the anchor of a later entry's match could be.
    const auto at = static_cast<std::uint32_t>(start - base);
    while (entries_[entry].*End <= at) ++entry;
    found.push_back(entry);
    // One hit per entry: go on after its texts.
    s = base + entries_[entry].*End + anchor;
  }
  return found;
}

}  // namespace tessaly
