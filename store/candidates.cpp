// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/candidates.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "store/json_rows.hpp"

namespace tessaly {

namespace {

using Keys = std::unordered_set<std::int64_t>;
using Ids = std::vector<std::int64_t>;

// The spans of sort time in which a stored twin of a timed reading lies. A
// stored item's sort time is its post time, which lies within its window,
// at most max_window_spread() from either edge; windows closer than that
// merge, so that a page of the feed is one span.
std::vector<TimeWindow> spans_to_read(const std::vector<CandidateQuery>& readings) {
  const std::int64_t spread = max_window_spread();
  std::vector<TimeWindow> windows;
  for (const CandidateQuery& r : readings) {
    if (r.timed) windows.push_back({r.window.low - spread, r.window.high + spread});
  }
  std::sort(windows.begin(), windows.end(),
            [](const TimeWindow& a, const TimeWindow& b) { return a.low < b.low; });
  std::vector<TimeWindow> spans;
  for (const TimeWindow& w : windows) {
    if (!spans.empty() && w.low <= spans.back().high + spread) {
      spans.back().high = std::max(spans.back().high, w.high);
    } else {
      spans.push_back(w);
    }
  }
  return spans;
}

// The items in a span whose key a reading has; the index holds both, so no
// row is read.
void ids_in_span(Archive::Impl& impl, const TimeWindow& span, const Keys& keys, Ids& ids) {
  auto& query = impl.statement("SELECT id, identity_key FROM item WHERE sort_time BETWEEN ? AND ?");
  query.bind(1, span.low).bind(2, span.high);
  while (query.step()) {
    if (keys.count(query.integer(1))) ids.push_back(query.integer(0));
  }
  query.reset();
}

// A JSON array of the numbers, to be taken apart by json_each.
template <typename Numbers>
std::string json_list(const Numbers& numbers) {
  JsonRows listed;
  for (const std::int64_t n : numbers) listed.add(n);
  return listed.take();
}

// The items without a time that have one of the keys.
void untimed_ids(Archive::Impl& impl, const Keys& keys, Ids& ids) {
  if (!impl.has_untimed_items) {
    auto& any = impl.statement("SELECT EXISTS (SELECT 1 FROM item WHERE post_time IS NULL)");
    impl.has_untimed_items = any.step() && any.integer(0) != 0;
    any.reset();
  }
  if (!*impl.has_untimed_items) return;
  // CROSS JOIN keeps the key list outside: the planner would otherwise scan
  // every item and look each up in the list.
  auto& query = impl.statement(
      "SELECT i.id FROM json_each(?) AS k CROSS JOIN item AS i "
      "ON i.identity_key = k.value AND i.post_time IS NULL");
  query.bind(1, json_list(keys));
  while (query.step()) ids.push_back(query.integer(0));
  query.reset();
}

CandidatesByKey read_candidates(Archive::Impl& impl, Ids ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  CandidatesByKey found;
  if (ids.empty()) return found;
  auto& query = impl.statement(
      "SELECT i.identity_key, i.id, i.time_low, i.time_high, i.post_time, i.author_uin, i.text, "
      "coalesce(i.service_id, '') "
      "FROM json_each(?) AS k CROSS JOIN item AS i ON i.id = k.value");
  query.bind(1, json_list(ids));
  while (query.step()) {
    found[query.integer(0)].push_back(Candidate{query.integer(1),
                                                {query.integer(2), query.integer(3)},
                                                query.optional_integer(4),
                                                query.text(5),
                                                query.text(6),
                                                query.text(7)});
  }
  query.reset();
  return found;
}

}  // namespace

CandidatesByKey find_candidates(Archive::Impl& impl, const std::vector<CandidateQuery>& readings) {
  Keys keys;
  for (const CandidateQuery& r : readings) keys.insert(r.key);
  Ids ids;
  if (keys.empty()) return {};
  for (const TimeWindow& span : spans_to_read(readings)) ids_in_span(impl, span, keys, ids);
  untimed_ids(impl, keys, ids);
  return read_candidates(impl, std::move(ids));
}

}  // namespace tessaly
