// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The feed items of a feeds answer one by one: each entry of the answer's
// data list carries an item's HTML in html:'...' beside the item's exact
// data (its id in `key`, its post time in `abstime` as Unix seconds, its
// comment count in `cmtnum`).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

struct PayloadEntry {
  std::string html;  // the entry's HTML, decoded as decode_item_html does
  std::string key;   // empty when the entry has none
  std::optional<long long> abstime;
  std::optional<long long> comment_count;
};

// Every entry of the answer that carries an html:'...' string, in order.
// The string ends at its first quote that no backslash escapes (an unclosed
// one at the end of the answer).
std::vector<PayloadEntry> payload_entries(std::string_view body);

// One entry's HTML string as the payload extraction decodes it (its steps 1,
// 3 and 4: \xHH escapes, white space runs, the other escapes).
std::string decode_item_html(std::string_view raw);

// A decimal number of at most 18 digits; nothing for anything else.
std::optional<long long> decimal_number(const std::optional<std::string>& text);

}  // namespace tessaly
