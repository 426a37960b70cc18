// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One search hit as one terminal line.
#include <string>
#include <string_view>
#include <vector>

#include "store/search_types.hpp"

namespace tessaly::archive {

// `text` with control characters written as escapes (\n, \t, \r, \\xNN; C1
// controls and bidi marks as \\uXXXX) and, when `mark` is set, each match
// between the terminal's highlight escapes.
std::string escaped_text(std::string_view text, const std::vector<MatchRange>& matches, bool mark);

// A query as messages show it: escaped, its first 80 characters and "…"
// when it is longer.
std::string shown_query(std::string_view text);

// "{time}  {author}  {text}", and "  评论：{comment}" when the item has one.
std::string search_line(const SearchHit& hit, bool mark);

}  // namespace tessaly::archive
