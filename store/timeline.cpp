#include "store/timeline.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "store/identity.hpp"
#include "store/search_internal.hpp"

namespace tessaly {

using namespace search_detail;
namespace chrono = std::chrono;

namespace {

chrono::year_month_day date_of(std::int64_t micros) {
  return chrono::year_month_day{chrono::floor<chrono::days>(from_micros(micros))};
}

int month_number(const chrono::year_month_day& date) {
  return static_cast<int>(date.year()) * 12 + static_cast<int>(static_cast<unsigned>(date.month())) - 1;
}

struct YearTally {
  YearSummary summary;
  std::unordered_map<std::string, std::size_t> person_index;  // uin -> place in summary.people
};

void count_person(YearTally& tally, const std::string& uin, const std::string& name) {
  const auto [it, fresh] = tally.person_index.emplace(uin, tally.summary.people.size());
  if (fresh) tally.summary.people.push_back({uin, name, 0});
  ++tally.summary.people[it->second].items;
}

void keep_most_met(YearSummary& summary, std::size_t keep) {
  std::stable_sort(summary.people.begin(), summary.people.end(),
                   [](const PersonCount& a, const PersonCount& b) { return a.items > b.items; });
  if (summary.people.size() > keep) summary.people.resize(keep);
}

}  // namespace

std::vector<MonthCount> items_per_month(Archive& archive, std::optional<ItemKind> kind) {
  sql::Db& db = archive.database();
  register_functions(db);
  ReadSnapshot snapshot(db);
  std::string sql = "SELECT sort_time FROM item";
  if (kind) sql += std::string(" WHERE ") + kind_condition;
  sql::Statement rows(db, sql);
  if (kind) {
    rows.bind(1, owner_name(db));
    rows.bind(2, static_cast<std::int64_t>(*kind));
  }
  std::map<int, std::int64_t> per_month;
  while (rows.step()) ++per_month[month_number(date_of(rows.integer(0)))];

  std::vector<MonthCount> months;
  if (per_month.empty()) return months;
  const int first = per_month.begin()->first;
  const int last = per_month.rbegin()->first;
  months.reserve(static_cast<std::size_t>(last - first + 1));
  for (int n = first; n <= last; ++n) {
    const auto found = per_month.find(n);
    months.push_back({n / 12, static_cast<unsigned>(n % 12 + 1), found == per_month.end() ? 0 : found->second});
  }
  return months;
}

std::vector<YearSummary> year_summaries(Archive& archive, std::size_t people_per_year) {
  sql::Db& db = archive.database();
  ReadSnapshot snapshot(db);
  const std::string owner = owner_uin(db).value_or("");
  sql::Statement rows(db,
                      "SELECT sort_time, has_author, author_uin, author_name, "
                      "(SELECT count(*) FROM item_picture ip WHERE ip.item_id = item.id) "
                      "FROM item ORDER BY sort_time DESC, id");
  std::map<int, YearTally, std::greater<>> years;
  while (rows.step()) {
    const int year = static_cast<int>(date_of(rows.integer(0)).year());
    YearTally& tally = years[year];
    tally.summary.year = year;
    ++tally.summary.items;
    tally.summary.pictures += rows.integer(4);
    if (rows.integer(1) != 0 && rows.text_view(2) != owner) count_person(tally, rows.text(2), rows.text(3));
  }
  std::vector<YearSummary> summaries;
  summaries.reserve(years.size());
  for (auto& [year, tally] : years) {
    keep_most_met(tally.summary, people_per_year);
    summaries.push_back(std::move(tally.summary));
  }
  return summaries;
}

std::vector<SearchHit> on_this_day(Archive& archive, DateTime today, std::size_t limit) {
  sql::Db& db = archive.database();
  ReadSnapshot snapshot(db);
  const chrono::year_month_day date{chrono::floor<chrono::days>(today)};
  const int this_year = static_cast<int>(date.year());
  const auto month = static_cast<unsigned>(date.month());
  const auto day = static_cast<unsigned>(date.day());
  const bool feb_28_without_29 = month == 2 && day == 28 && !date.year().is_leap();

  if (db.scalar("SELECT NOT EXISTS (SELECT 1 FROM item)") != 0) return {};
  const int first_year = static_cast<int>(date_of(db.scalar("SELECT min(sort_time) FROM item")).year());

  sql::Statement in_day(db, "SELECT id FROM item WHERE sort_time >= ? AND sort_time < ? ORDER BY sort_time DESC, id");
  std::vector<std::int64_t> ids;
  auto take_day = [&](int year, unsigned m, unsigned d) {
    const DateTime start = make_datetime(year, m, d);
    in_day.bind(1, to_micros(start)).bind(2, to_micros(start + chrono::days(1)));
    while (in_day.step() && ids.size() < limit) ids.push_back(in_day.integer(0));
    in_day.reset();
  };
  for (int year = this_year - 1; year >= first_year && ids.size() < limit; --year) {
    if (feb_28_without_29 && chrono::year(year).is_leap()) take_day(year, 2, 29);
    if (chrono::year_month_day(chrono::year(year), chrono::month(month), chrono::day(day)).ok()) {
      take_day(year, month, day);
    }
  }
  return load_hits(db, ids, owner_name(db));
}

}  // namespace tessaly
