// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message board's request: get_msgb, twenty messages from `start`.
#include <string>

#include "service/module_fetch.hpp"

namespace tessaly {

inline constexpr long long kBoardPageSize = 20;

// One page of the board from `start`.
ModuleAnswer fetch_board_page(ModuleFetcher& fetcher, long long start);

}  // namespace tessaly
