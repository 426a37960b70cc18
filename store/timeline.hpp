#pragma once
// The archive over time: items per month, a summary per year and the items
// posted on this day in earlier years ("那年今日"). Months and days are
// those of the item's time (its post time when known).
#include <optional>
#include <vector>

#include "store/archive.hpp"
#include "store/search_types.hpp"

namespace tessaly {

// Every month from the first item's to the last item's, empty months
// included, oldest first; of one kind only when `kind` is given.
std::vector<MonthCount> items_per_month(Archive& archive, std::optional<ItemKind> kind = std::nullopt);

// One summary per year with items, newest year first. `people` lists the
// authors of most items that year (the owner left out), at most
// `people_per_year`, most first (equal counts by newest name order).
std::vector<YearSummary> year_summaries(Archive& archive, std::size_t people_per_year = 5);

// Items posted on the month and day of `today` in earlier years, newest
// first, at most `limit`. On 28 February of a year without 29 February the
// items of 29 February are shown too, so that they come up every year.
std::vector<SearchHit> on_this_day(Archive& archive, DateTime today, std::size_t limit = 100);

}  // namespace tessaly
