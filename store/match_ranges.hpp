// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a search text occurs in a text, for highlighting.
#include <string_view>
#include <vector>

#include "store/search_types.hpp"

namespace tessaly {

// Every non-overlapping occurrence of `needle` in `text`, left to right,
// ASCII letters compared without regard to case (as the search matches).
std::vector<MatchRange> find_matches(std::string_view text, std::string_view needle);

}  // namespace tessaly
