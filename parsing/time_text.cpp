// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/time_text.hpp"

#include <chrono>
#include <cstdio>

namespace tessaly {

namespace {

using namespace std::chrono;

// "Now", asked of the clock at most once per parse.
class LazyNow {
 public:
  explicit LazyNow(Clock clock) : clock_(clock ? clock : &local_now) {}
  DateTime get() {
    if (!known_) {
      now_ = clock_();
      known_ = true;
    }
    return now_;
  }

 private:
  Clock clock_;
  DateTime now_{};
  bool known_ = false;
};

struct Cursor {
  std::string_view s;
  std::size_t i = 0;

  bool done() const { return i == s.size(); }
  bool take(std::string_view word) {
    if (s.substr(i, word.size()) == word) {
      i += word.size();
      return true;
    }
    return false;
  }
  // Between min and max ASCII digits, greedy.
  bool number(int min, int max, int& value) {
    int count = 0;
    int v = 0;
    while (count < max && i + count < s.size() && s[i + count] >= '0' && s[i + count] <= '9') {
      v = v * 10 + (s[i + count] - '0');
      ++count;
    }
    if (count < min) return false;
    i += count;
    value = v;
    return true;
  }
  bool colon() { return take(":") || take("\xEF\xBC\x9A"); }  // ":" or "："
};

struct Clock3 {
  int hour = 0, minute = 0, second = 0;
};

// "H:MM" or "H:MM:SS" up to the end of the text.
bool read_clock(Cursor c, Clock3& t) {
  if (!c.number(1, 2, t.hour) || !c.colon() || !c.number(1, 2, t.minute)) return false;
  t.second = 0;
  if (!c.done() && (!c.colon() || !c.number(1, 2, t.second))) return false;
  return c.done();
}

std::optional<DateTime> at(int year, int month, int day, const Clock3& t) {
  if (year < 1 || year > 9999 || month < 1 || day < 1) return std::nullopt;
  if (!is_valid_datetime(year, unsigned(month), unsigned(day), t.hour, t.minute, t.second))
    return std::nullopt;
  return make_datetime(year, unsigned(month), unsigned(day), t.hour, t.minute, t.second);
}

year_month_day date_of(DateTime t) {
  return year_month_day{floor<days>(t)};
}

std::optional<DateTime> checked(DateTime t) {
  const int y = int(date_of(t).year());
  if (y < 1 || y > 9999) return std::nullopt;
  return t;
}

// "M月D日" plus an optional clock, from the cursor to the end.
std::optional<DateTime> read_month_day(Cursor c, int year) {
  int month, day;
  if (!c.number(1, 2, month) || !c.take("月") || !c.number(1, 2, day)) return std::nullopt;
  if (!c.take("日") && !c.take("号")) return std::nullopt;
  Clock3 t;
  if (!c.done() && !read_clock(c, t)) return std::nullopt;
  return at(year, month, day, t);
}

// "YYYY-M-D" or "YYYY/M/D" plus an optional clock. With the spaces gone the
// day runs into the hour, so a two-digit day is tried before a one-digit one.
std::optional<DateTime> read_numeric(Cursor c) {
  int year, month, day;
  if (!c.number(4, 4, year)) return std::nullopt;
  const char sep = c.i < c.s.size() ? c.s[c.i] : '\0';
  if (sep != '-' && sep != '/') return std::nullopt;
  ++c.i;
  if (!c.number(1, 2, month) || c.i >= c.s.size() || c.s[c.i] != sep) return std::nullopt;
  ++c.i;
  for (int len = 2; len >= 1; --len) {
    Cursor d = c;
    if (!d.number(len, len, day)) continue;
    Clock3 t;
    if (d.done() || read_clock(d, t)) {
      if (auto r = at(year, month, day, t)) return r;
    }
  }
  return std::nullopt;
}

// "MM-DD" plus an optional clock, in `year`: the feed's form for a day of
// this year. The same two-digit-day-first reading as read_numeric.
std::optional<DateTime> read_short_numeric(Cursor c, int year) {
  int month, day;
  if (!c.number(1, 2, month) || !c.take("-")) return std::nullopt;
  for (int len = 2; len >= 1; --len) {
    Cursor d = c;
    if (!d.number(len, len, day)) continue;
    Clock3 t;
    if (d.done() || read_clock(d, t)) {
      if (auto r = at(year, month, day, t)) return r;
    }
  }
  return std::nullopt;
}

// A date without its year that would lie after "now" is last year's.
std::optional<DateTime> year_before_if_later(std::optional<DateTime> r, LazyNow& now,
                                             std::optional<DateTime> (*read)(Cursor, int), Cursor c) {
  if (!r || *r <= now.get()) return r;
  const int year = int(date_of(now.get()).year()) - 1;
  if (auto earlier = read(c, year)) return earlier;
  return r;  // 2月29日 of a leap year: no such day the year before
}

// "N<unit>前".
std::optional<DateTime> read_ago(Cursor c, LazyNow& now) {
  int n;
  if (!c.number(1, 6, n)) return std::nullopt;
  microseconds step{};
  if (c.take("秒钟") || c.take("秒")) {
    step = seconds{1};
  } else if (c.take("分钟") || c.take("分")) {
    step = minutes{1};
  } else if (c.take("个小时") || c.take("小时")) {
    step = hours{1};
  } else if (c.take("天")) {
    step = days{1};
  } else {
    return std::nullopt;
  }
  if (!c.take("前") || !c.done()) return std::nullopt;
  return checked(now.get() - step * n);
}

std::optional<DateTime> read_text(std::string_view text, LazyNow& now) {
  if (text.empty()) return std::nullopt;
  if (text == "刚刚") return now.get();

  static constexpr std::pair<std::string_view, int> day_words[] = {{"今天", 0}, {"昨天", 1}, {"前天", 2}};
  for (const auto& [word, back] : day_words) {
    Cursor c{text};
    if (!c.take(word)) continue;
    const DateTime day = now.get() - days{back};
    if (c.done()) return checked(day);
    Clock3 t;
    if (!read_clock(c, t)) return std::nullopt;
    const year_month_day ymd = date_of(day);
    return at(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), t);
  }

  {
    Cursor c{text};
    int year;
    if (c.number(4, 4, year) && c.take("年")) return read_month_day(c, year);
  }
  if (auto r = read_numeric(Cursor{text})) return r;
  if (auto r = read_ago(Cursor{text}, now)) return r;
  {
    Clock3 t;
    if (read_clock(Cursor{text}, t)) {
      // A clock time later than now is yesterday's: the feed writes no
      // future times.
      const DateTime today = now.get();
      const year_month_day ymd = date_of(today);
      auto r = at(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), t);
      if (r && *r > today) {
        const year_month_day y = date_of(today - days{1});
        r = at(int(y.year()), int(unsigned(y.month())), int(unsigned(y.day())), t);
      }
      return r;
    }
  }
  const int this_year = int(date_of(now.get()).year());
  {
    Cursor c{text};
    int month;
    if (c.number(1, 2, month) && c.take("月"))
      return year_before_if_later(read_month_day(Cursor{text}, this_year), now, &read_month_day,
                                  Cursor{text});
  }
  return year_before_if_later(read_short_numeric(Cursor{text}, this_year), now, &read_short_numeric,
                              Cursor{text});
}

// No time text stands for a moment after "now".
std::optional<DateTime> not_after_now(std::optional<DateTime> r, LazyNow& now) {
  if (r && *r > now.get()) return now.get();
  return r;
}

}  // namespace

std::optional<DateTime> read_time_text(std::string_view text, Clock clock) {
  LazyNow now(clock);
  return not_after_now(read_text(text, now), now);
}

namespace {

std::optional<DateTime> read_with_retry(const std::string& text, LazyNow& now) {
  std::string compact;
  compact.reserve(text.size());
  for (const char ch : text)
    if (ch != ' ') compact.push_back(ch);
  if (auto r = not_after_now(read_text(compact, now), now)) return r;
  char year[16];
  std::snprintf(year, sizeof year, "%04d", int(date_of(now.get()).year()));
  return not_after_now(read_text(std::string(year) + "年" + compact, now), now);
}

}  // namespace

std::optional<DateTime> read_time_strings(const std::string& text, Clock clock) {
  LazyNow now(clock);
  return read_with_retry(text, now);
}

DateTime parse_time_strings(const std::string& text, Clock clock) {
  LazyNow now(clock);
  if (auto r = read_with_retry(text, now)) return *r;
  return now.get();
}

}  // namespace tessaly
