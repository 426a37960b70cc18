// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stored items that a page's readings may be (the identity rule is in
// store/identity.hpp): those with the same identity key that were stored
// near the readings' times, and those stored without a time.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/archive_impl.hpp"
#include "store/identity.hpp"

namespace tessaly {

// What the look-up needs of one reading.
struct CandidateQuery {
  std::int64_t key = 0;
  TimeWindow window;
  bool timed = false;  // false: the window has no bounds
};

// A stored item that a reading with the same identity key may be.
struct Candidate {
  std::int64_t id = 0;
  TimeWindow window;
  std::optional<std::int64_t> post_time;
  std::string author_uin;
  std::string text;
  std::string service_id;  // empty when the item has none
};

using CandidatesByKey = std::unordered_map<std::int64_t, std::vector<Candidate>>;

// A reading without a time finds the items stored without a time and those
// stored near the page's timed readings; a page without any time finds only
// the former.
CandidatesByKey find_candidates(Archive::Impl& impl, const std::vector<CandidateQuery>& readings);

}  // namespace tessaly
