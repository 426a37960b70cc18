// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/archive_types.hpp"

#include <array>
#include <utility>

#include "store/archive_error.hpp"

namespace tessaly {

namespace {

// read_harvest_row turns these texts back into modes, so changing one makes rows that hold the old
// text unreadable.
constexpr std::array<std::pair<HarvestMode, std::string_view>, 4> mode_names{{
    {HarvestMode::first, "first"},
    {HarvestMode::update, "update"},
    {HarvestMode::full, "full"},
    {HarvestMode::resume, "resume"},
}};

constexpr std::array<std::pair<RunOutcome, std::string_view>, 7> outcome_names{{
    {RunOutcome::running, "running"},
    {RunOutcome::complete, "complete"},
    {RunOutcome::pages_lost, "pages_lost"},
    {RunOutcome::cancelled, "cancelled"},
    {RunOutcome::throttled, "throttled"},
    {RunOutcome::login_expired, "login_expired"},
    {RunOutcome::failed, "failed"},
}};

// A value without a row in the table gives an empty view, not an exception. The names are
// literals, so the view stays valid.
template <typename Table, typename Value>
std::string_view name_in(const Table& table, Value value) {
  for (const auto& [v, name] : table) {
    if (v == value) return name;
  }
  return {};
}

// Value comes first so that callers can name it while Table is deduced; a return type alone cannot
// be deduced.
template <typename Value, typename Table>
Value value_in(const Table& table, std::string_view name) {
  for (const auto& [v, n] : table) {
    if (n == name) return v;
  }
  // The match is exact, so even "Full" for "full" ends here. Raising an error keeps an unknown
  // text from passing as some valid mode or outcome.
  throw ArchiveError(ArchiveErrorKind::damaged, "档案中有无法识别的记录：" + std::string(name));
}

}  // namespace

std::string_view mode_name(HarvestMode mode) {
  return name_in(mode_names, mode);
}

HarvestMode mode_from_name(std::string_view name) {
  return value_in<HarvestMode>(mode_names, name);
}

std::string_view outcome_name(RunOutcome outcome) {
  return name_in(outcome_names, outcome);
}

RunOutcome outcome_from_name(std::string_view name) {
  return value_in<RunOutcome>(outcome_names, name);
}

}  // namespace tessaly
