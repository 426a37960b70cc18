// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/datetime.hpp"

#include <cstdio>
#include <ctime>

namespace tessaly {

using namespace std::chrono;

DateTime make_datetime(int year, unsigned month, unsigned day, int hour, int minute, int second,
                       int microsecond) {
  const auto date = local_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  return DateTime{date.time_since_epoch()} + hours{hour} + minutes{minute} + seconds{second} +
         microseconds{microsecond};
}

bool is_valid_datetime(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  return ymd.ok() && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

namespace {

struct Parts {
  int year;
  unsigned month, day;
  long hour, minute, second, micro;
};

Parts split(const DateTime& t) {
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

}  // namespace

std::string format_datetime_seconds(const DateTime& t) {
  const Parts p = split(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld:%02ld", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return buf;
}

std::string format_datetime(const DateTime& t) {
  std::string text = format_datetime_seconds(t);
  const Parts p = split(t);
  if (p.micro != 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%06ld", p.micro);
    text += buf;
  }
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
  const auto micro = duration_cast<microseconds>(now.time_since_epoch()) % seconds{1};
  return make_datetime(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday), tm.tm_hour,
                       tm.tm_min, tm.tm_sec,
                       int(micro.count() < 0 ? micro.count() + 1000000 : micro.count()));
}

}  // namespace tessaly
