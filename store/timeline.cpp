// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/timeline.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "store/identity.hpp"
#include "store/search_corpus.hpp"
#include "store/search_internal.hpp"

namespace tessaly {

using namespace search_detail;
namespace chrono = std::chrono;

namespace {

// Groups the archive's items by calendar date for three views: counts per month, summaries per
// year, and items from the same day in earlier years. Each ArchiveSearch method opens a
// ReadSnapshot before it asks for corpus(), then walks the entries once and dates them by
// sort_time. The free functions at the end build a temporary ArchiveSearch for a single call.
chrono::year_month_day date_of(std::int64_t micros) {
  return chrono::year_month_day{chrono::floor<chrono::days>(from_micros(micros))};
}

// Numbers months so that neighbours differ by one even across a year's end: December 2023 is
// 24287, January 2024 is 24288. Dividing by 12 gives the year back, and the remainder plus one the
// month.
int month_number(const chrono::year_month_day& date) {
  return static_cast<int>(date.year()) * 12 + static_cast<int>(static_cast<unsigned>(date.month())) - 1;
}

// The stable sort leaves people with equal counts in the order they were first counted, so ties at
// the cut are settled the same way every time.
void keep_most_met(YearSummary& summary, std::size_t keep) {
  std::stable_sort(summary.people.begin(), summary.people.end(),
                   [](const PersonCount& a, const PersonCount& b) { return a.items > b.items; });
  if (summary.people.size() > keep) summary.people.resize(keep);
}

// Whether an item of `date` belongs to "那年今日" of `today`.
bool same_day_earlier_year(const chrono::year_month_day& date, const chrono::year_month_day& today) {
  if (date.year() >= today.year()) return false;
  if (date.month() == today.month() && date.day() == today.day()) return true;
  // In a common year 29 February has no day of its own, so the 28th takes it in: 28 February 2023
  // matches 29 February 2020, but 28 February 2024 does not.
  const bool feb_28_without_29 =
      today.month() == chrono::February && today.day() == chrono::day(28) && !today.year().is_leap();
  return feb_28_without_29 && date.month() == chrono::February && date.day() == chrono::day(29);
}

}  // namespace

std::vector<MonthCount> ArchiveSearch::items_per_month(std::optional<ItemKind> kind) {
  ReadSnapshot snapshot(archive_.database());
  std::map<int, std::int64_t> per_month;
  for (const CorpusEntry& entry : corpus().entries()) {
    if (!kind || entry.kind == *kind) ++per_month[month_number(date_of(entry.sort_time))];
  }
  std::vector<MonthCount> months;
  if (per_month.empty()) return months;
  const int first = per_month.begin()->first;
  const int last = per_month.rbegin()->first;
  months.reserve(static_cast<std::size_t>(last - first) + 1);
  // Months without items are filled in with zero: items in November 2023 and February 2024 alone
  // give four entries.
  for (int n = first; n <= last; ++n) {
    const auto found = per_month.find(n);
    months.push_back(
        {n / 12, static_cast<unsigned>(n % 12 + 1), found == per_month.end() ? 0 : found->second});
  }
  return months;
}

std::vector<YearSummary> ArchiveSearch::year_summaries(std::size_t people_per_year) {
  ReadSnapshot snapshot(archive_.database());
  const SearchCorpus& all = corpus();
  const std::uint32_t owner = all.owner_uin()
                                  ? all.person_of(*all.owner_uin()).value_or(SearchCorpus::no_person)
                                  : SearchCorpus::no_person;
  std::map<int, YearSummary, std::greater<>> years;
  // Holds indexes, not pointers, because push_back may move the elements of people.
  std::map<int, std::unordered_map<std::uint32_t, std::size_t>> places;  // person -> place in people
  for (const CorpusEntry& entry : all.entries()) {
    const int year = static_cast<int>(date_of(entry.sort_time).year());
    YearSummary& summary = years[year];
    summary.year = year;
    ++summary.items;
    summary.pictures += entry.pictures;
    // Skipped only after the totals are raised: the owner's items and those without a person count
    // for the year, but not among the people met.
    if (entry.person == SearchCorpus::no_person || entry.person == owner) continue;
    const auto [place, fresh] = places[year].emplace(entry.person, summary.people.size());
    if (fresh) {
      const CorpusPerson& person = all.people()[entry.person];
      summary.people.push_back({person.uin, person.name, 0});
    }
    ++summary.people[place->second].items;
  }
  std::vector<YearSummary> summaries;
  summaries.reserve(years.size());
  for (auto& [year, summary] : years) {
    // Sorting makes the indexes in places stale, so it has to wait until every entry is counted.
    keep_most_met(summary, people_per_year);
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

std::vector<SearchHit> ArchiveSearch::on_this_day(DateTime today, std::size_t limit) {
  sql::Db& db = archive_.database();
  ReadSnapshot snapshot(db);
  const SearchCorpus& all = corpus();
  const chrono::year_month_day date{chrono::floor<chrono::days>(today)};
  std::vector<std::int64_t> ids;
  for (const CorpusEntry& entry : all.entries()) {
    // Matches are taken in corpus order, so the limit keeps the first ones met there.
    if (ids.size() >= limit) break;
    if (same_day_earlier_year(date_of(entry.sort_time), date)) ids.push_back(entry.id);
  }
  return load_hits(db, ids, all.owner_name());
}

std::vector<MonthCount> items_per_month(Archive& archive, std::optional<ItemKind> kind) {
  return ArchiveSearch(archive).items_per_month(kind);
}

std::vector<YearSummary> year_summaries(Archive& archive, std::size_t people_per_year) {
  return ArchiveSearch(archive).year_summaries(people_per_year);
}

std::vector<SearchHit> on_this_day(Archive& archive, DateTime today, std::size_t limit) {
  return ArchiveSearch(archive).on_this_day(today, limit);
}

}  // namespace tessaly
