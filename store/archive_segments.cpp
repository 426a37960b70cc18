// SPDX-License-Identifier: GPL-3.0-or-later
// Which stretches of the feed an unfinished cycle has stored.
//
// Offsets alone cannot say this: posts that appear at the top between two
// runs push every older item down. So a stretch is anchored by its first and
// last item. A page joins every stretch whose first or last item it contains
// (a resuming run reads one page of overlap and so finds the place again),
// and the stretch its own run stored just above it; all of them become one
// stretch, with offsets moved into the joining page's numbering.
#include <algorithm>
#include <unordered_map>

#include "store/archive_impl.hpp"

namespace tessaly {

namespace {

FeedSegment read_segment(const sql::Statement& row) {
  FeedSegment s;
  s.id = row.integer(0);
  s.harvest_id = row.integer(1);
  s.first_item = row.integer(2);
  s.last_item = row.integer(3);
  s.first_offset = row.integer(4);
  s.last_offset = row.integer(5);
  s.reaches_end = row.integer(6) != 0;
  return s;
}

constexpr const char* segments_of_cycle =
    "SELECT s.id, s.harvest_id, s.first_item, s.last_item, s.first_offset, s.last_offset, s.reaches_end "
    "FROM feed_segment s JOIN item i ON i.id = s.first_item WHERE s.cycle = ? "
    "ORDER BY i.sort_time DESC, s.first_offset";

}  // namespace

std::vector<FeedSegment> Archive::segments(std::int64_t cycle) {
  auto& query = impl_->statement(segments_of_cycle);
  query.bind(1, cycle);
  std::vector<FeedSegment> result;
  while (query.step()) result.push_back(read_segment(query));
  query.reset();
  return result;
}

void Archive::Impl::record_segment(std::int64_t harvest, std::int64_t cycle, const StoredPage& page,
                                   const std::vector<std::int64_t>& ids) {
  auto& query = statement(segments_of_cycle);
  query.bind(1, cycle);
  std::vector<FeedSegment> existing;
  while (query.step()) existing.push_back(read_segment(query));
  query.reset();

  if (ids.empty()) {
    // An empty last page: the stretch just above it reaches the end.
    if (!page.reaches_end) return;
    for (const FeedSegment& s : existing) {
      if (s.harvest_id == harvest && s.last_offset + 1 == page.offset) {
        statement("UPDATE feed_segment SET reaches_end = 1 WHERE id = ?").bind(1, s.id).run();
      }
    }
    return;
  }

  std::unordered_map<std::int64_t, std::int64_t> position;  // item -> offset on this page
  for (std::size_t i = 0; i < ids.size(); ++i) position.emplace(ids[i], page.offset + std::int64_t(i));
  const auto offset_on_page = [&position](std::int64_t item) -> std::optional<std::int64_t> {
    const auto it = position.find(item);
    if (it == position.end()) return std::nullopt;
    return it->second;
  };

  FeedSegment merged;
  merged.first_item = ids.front();
  merged.first_offset = page.offset;
  merged.last_item = ids.back();
  merged.last_offset = page.offset + std::int64_t(ids.size()) - 1;
  merged.reaches_end = page.reaches_end;
  std::vector<std::int64_t> joined;
  for (const FeedSegment& s : existing) {
    const auto first = offset_on_page(s.first_item);
    const auto last = offset_on_page(s.last_item);
    const bool just_above = s.harvest_id == harvest && s.last_offset + 1 == page.offset;
    if (!first && !last && !just_above) continue;
    joined.push_back(s.id);
    const std::int64_t shift = first ? *first - s.first_offset : last ? *last - s.last_offset : 0;
    if (!first && s.first_offset + shift < merged.first_offset) {  // starts above the page
      merged.first_item = s.first_item;
      merged.first_offset = s.first_offset + shift;
    }
    if (first && !last && s.last_offset + shift > merged.last_offset) {  // goes on below the page
      merged.last_item = s.last_item;
      merged.last_offset = s.last_offset + shift;
      merged.reaches_end = s.reaches_end;
    }
  }
  for (const std::int64_t id : joined) statement("DELETE FROM feed_segment WHERE id = ?").bind(1, id).run();
  statement(
      "INSERT INTO feed_segment(cycle, harvest_id, first_item, last_item, first_offset, last_offset, "
      "reaches_end) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(1, cycle)
      .bind(2, harvest)
      .bind(3, merged.first_item)
      .bind(4, merged.last_item)
      .bind(5, merged.first_offset)
      .bind(6, merged.last_offset)
      .bind(7, std::int64_t{merged.reaches_end})
      .run();
}

}  // namespace tessaly
