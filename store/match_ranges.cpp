// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/match_ranges.hpp"

namespace tessaly {

namespace {

// Scans a text from left to right for a needle, folding only A to Z on both sides, and jumps past
// each hit so that ranges never overlap: "aa" in "AAAA" gives {0, 2} and {2, 2}.
char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Precondition: at + needle.size() <= text.size(), which the loop in find_matches() keeps.
bool matches_at(std::string_view text, std::size_t at, std::string_view needle) {
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (fold(text[at + i]) != fold(needle[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<MatchRange> find_matches(std::string_view text, std::string_view needle) {
  std::vector<MatchRange> ranges;
  if (needle.empty() || needle.size() > text.size()) return ranges;
  for (std::size_t at = 0; at + needle.size() <= text.size();) {
    if (matches_at(text, at, needle)) {
      ranges.push_back({at, needle.size()});
      at += needle.size();
    } else {
      ++at;
    }
  }
  return ranges;
}

}  // namespace tessaly
