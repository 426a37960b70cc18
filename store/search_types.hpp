// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a search of the archive takes and hands back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/datetime.hpp"
#include "model/item_kind.hpp"

namespace tessaly {

// Every filter is optional; those given must all hold.
struct SearchFilter {
  std::optional<int> year;
  std::optional<unsigned> month;          // 1..12; only together with a year
  std::optional<std::string> person_uin;  // the item's author
  bool pictures_only = false;
  std::optional<ItemKind> kind;
  std::optional<std::int64_t> item_id;  // that one item only (opened from a card)
  // The items whose text is exactly this (the items a list card stands
  // for); the other filters do not apply then.
  std::optional<std::string> same_text;
};

struct SearchQuery {
  // Searched in the item text, the comment text and the author name; Latin
  // letters without regard to case. Empty: every item the filters let through.
  std::string text;
  SearchFilter filter;
  std::int64_t offset = 0;
  std::int64_t limit = 50;
};

// A stretch of a text, in bytes of its UTF-8.
struct MatchRange {
  std::size_t start = 0;
  std::size_t length = 0;
  bool operator==(const MatchRange&) const = default;
};

struct SearchHit {
  std::int64_t id = 0;
  DateTime time{};  // the item's place in time (its post time when known)
  std::optional<DateTime> post_time;
  std::string time_text;
  std::string author_uin;
  std::string author_name;
  std::string text;  // with its line breaks
  std::optional<std::string> comment;
  std::vector<std::string> pictures;  // addresses, in page order
  // The saved copy of the first picture, relative to the account directory
  // ('/'-separated), when its download was recorded as saved. Whether the
  // file is still there is for the reader to check.
  std::optional<std::string> first_picture_file;
  // The saved copy of each picture, in the order of `pictures` (empty where
  // none was recorded as saved).
  std::vector<std::optional<std::string>> picture_files;
  // No longer in the space since a later harvest (kept in the archive).
  bool gone = false;
  // The author's saved avatar, relative to the account directory, when one
  // is recorded; the same holds for its file.
  std::optional<std::string> author_avatar_file;
  ItemKind kind = ItemKind::other;
  // Where a hit beyond the feed's items comes from ("posts", "board",
  // "blogs", "albums"; empty for a feed item) and its label ("说说全文",
  // "留言板", "日志", "相册").
  std::string source;
  std::string source_title;
  std::vector<MatchRange> text_matches;
  std::vector<MatchRange> comment_matches;
  std::vector<MatchRange> author_matches;
};

struct SearchPage {
  std::int64_t total = 0;       // every match, not only this page
  std::vector<SearchHit> hits;  // newest first
};

struct MonthCount {
  int year = 0;
  unsigned month = 0;
  std::int64_t items = 0;
};

struct PersonCount {
  std::string uin;
  std::string name;
  std::int64_t items = 0;
};

struct YearSummary {
  int year = 0;
  std::int64_t items = 0;
  std::int64_t pictures = 0;
  std::vector<PersonCount> people;  // met most that year, most first
};

}  // namespace tessaly
