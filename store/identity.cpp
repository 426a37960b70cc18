// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/identity.hpp"

#include <limits>

namespace tessaly {

namespace {

constexpr std::int64_t second = 1'000'000;
constexpr std::int64_t minute = 60 * second;
constexpr std::int64_t hour = 60 * minute;
constexpr std::int64_t day = 24 * hour;
// How far the harvest's clock and the page's age may move a relative text.
constexpr std::int64_t slack = 10 * minute;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool names_clock_time(std::string_view text) {
  return contains(text, ":") || contains(text, "：");
}

// How far before and after the read time the real post time may lie.
std::pair<std::int64_t, std::int64_t> spread_of(std::string_view text) {
  if (contains(text, "刚刚") || contains(text, "秒前") || contains(text, "分钟前"))
    return {minute + slack, slack};
  if (contains(text, "小时前")) return {hour + slack, slack};
  if (contains(text, "天前")) return {day + slack, slack};
  if (names_clock_time(text)) return {0, minute};  // exact; only the seconds are missing
  if (contains(text, "今天") || contains(text, "昨天") || contains(text, "前天")) return {day, day};
  if (contains(text, "日") || contains(text, "号") || contains(text, "-") || contains(text, "/")) {
    return {0, day};
  }
  return {day, day};  // not understood: the harvest's "now"
}

}  // namespace

std::int64_t to_micros(const DateTime& t) {
  return t.time_since_epoch().count();
}

DateTime from_micros(std::int64_t micros) {
  return DateTime{std::chrono::microseconds{micros}};
}

std::int64_t max_window_spread() {
  return day + slack;
}

TimeWindow reading_window(std::string_view time_text, const std::optional<DateTime>& time) {
  if (!time) return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  const std::int64_t at = to_micros(*time);
  const auto [before, after] = spread_of(time_text);
  return {at - before, at + after};
}

std::int64_t identity_key(std::string_view author_uin, std::string_view text,
                          const std::vector<std::string>& pictures) {
  // FNV-1a over the parts, each followed by a separator byte that cannot
  // occur in UTF-8 text, so that ("ab", "c") and ("a", "bc") differ.
  std::uint64_t hash = 14695981039346656037ull;
  const auto mix = [&hash](std::string_view part) {
    for (const char c : part) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
    hash ^= 0xffu;
    hash *= 1099511628211ull;
  };
  mix(author_uin);
  mix(text);
  for (const auto& picture : pictures) mix(picture);
  return static_cast<std::int64_t>(hash);
}

}  // namespace tessaly
