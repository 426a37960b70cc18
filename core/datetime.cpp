// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/datetime.hpp"

#include <cstdio>
#include <ctime>

namespace tessaly {

using namespace std::chrono;

// Converts between calendar fields, Unix seconds and DateTime, and turns a DateTime into text. A
// DateTime carries no zone, so the system's zone rules enter only through the C library calls in
// local_now, local_from_unix and unix_from_local. The first two fill a std::tm and pass its fields
// to make_datetime. Both format functions go through append_datetime, which splits the value once
// and appends the digits by hand.
DateTime make_datetime(int year, unsigned month, unsigned day, int hour, int minute, int second,
                       int microsecond) {
  // A day past the end of a valid month carries over: 30 February 2023 becomes 2 March. Callers
  // with unchecked input need is_valid_datetime first.
  const auto date = local_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  return DateTime{date.time_since_epoch()} + hours{hour} + minutes{minute} + seconds{second} +
         microseconds{microsecond};
}

bool is_valid_datetime(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  // ok() knows leap years, so 29 February 2023 fails. A leap second written as 60 is refused too.
  return ymd.ok() && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

namespace {

struct Parts {
  int year;
  unsigned month, day;
  long hour, minute, second, micro;
};

Parts split(const DateTime& t) {
  // floor rounds towards the past, which keeps in_day non-negative before 1970: one microsecond
  // before the epoch gives 31 December 1969, 23:59:59.999999.
  const auto day_point = floor<days>(t);
  const year_month_day ymd{day_point};
  const auto in_day = t - day_point;
  const hh_mm_ss<microseconds> hms{in_day};
  return {int(ymd.year()),
          unsigned(ymd.month()),
          unsigned(ymd.day()),
          long(hms.hours().count()),
          long(hms.minutes().count()),
          long(hms.seconds().count()),
          long(hms.subseconds().count())};
}

// `width` digits of a value in 0 .. 10^width - 1, with leading zeros.
void append_digits(std::string& out, long value, int width) {
  // The buffer limits width to 8; the calls here use 2, 4 and 6.
  char buf[8];
  for (int i = width - 1; i >= 0; --i) {
    // Fills from the right, so 7 with width 2 stores '7', then '0' before it.
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

// A year as printf's "%04d" writes it (a sign and more digits when needed).
void append_year(std::string& out, int year) {
  if (year >= 0 && year <= 9999) {
    append_digits(out, year, 4);
    return;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", year);
  out += buf;
}

}  // namespace

void append_datetime(std::string& out, const DateTime& t, bool with_fraction) {
  const Parts p = split(t);
  append_year(out, p.year);
  out += '-';
  append_digits(out, p.month, 2);
  out += '-';
  append_digits(out, p.day, 2);
  out += ' ';
  append_digits(out, p.hour, 2);
  out += ':';
  append_digits(out, p.minute, 2);
  out += ':';
  append_digits(out, p.second, 2);
  // The fraction keeps its leading zeros: 1500 microseconds become ".001500".
  if (with_fraction && p.micro != 0) {
    out += '.';
    append_digits(out, p.micro, 6);
  }
}

std::string format_datetime_seconds(const DateTime& t) {
  std::string text;
  append_datetime(text, t, false);
  return text;
}

std::string format_datetime(const DateTime& t) {
  std::string text;
  append_datetime(text, t, true);
  return text;
}

DateTime local_now() {
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  // std::tm holds whole seconds only, so the fraction comes from the same clock reading.
  const auto micro = duration_cast<microseconds>(now.time_since_epoch()) % seconds{1};
  return make_datetime(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday), tm.tm_hour,
                       tm.tm_min, tm.tm_sec,
                       int(micro.count() < 0 ? micro.count() + 1000000 : micro.count()));
}

DateTime local_from_unix(long long seconds) {
  const auto secs = static_cast<std::time_t>(seconds);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  return make_datetime(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday), tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

long long unix_from_local(const DateTime& t) {
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  // Drops the sub-second part, which std::tm cannot hold.
  const hh_mm_ss<seconds> hms{floor<seconds>(t - day)};
  std::tm tm{};
  tm.tm_year = int(ymd.year()) - 1900;
  tm.tm_mon = int(unsigned(ymd.month())) - 1;
  tm.tm_mday = int(unsigned(ymd.day()));
  tm.tm_hour = int(hms.hours().count());
  tm.tm_min = int(hms.minutes().count());
  tm.tm_sec = int(hms.seconds().count());
  // A negative value makes mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&tm));
}

}  // namespace tessaly
