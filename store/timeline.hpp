// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive over time, one call at a time; see ArchiveSearch for what each
// returns. A window that asks often keeps an ArchiveSearch instead.
#include "store/search.hpp"

namespace tessaly {

std::vector<MonthCount> items_per_month(Archive& archive, std::optional<ItemKind> kind = std::nullopt);
std::vector<YearSummary> year_summaries(Archive& archive, std::size_t people_per_year = 5);
std::vector<SearchHit> on_this_day(Archive& archive, DateTime today, std::size_t limit = 100);

}  // namespace tessaly
