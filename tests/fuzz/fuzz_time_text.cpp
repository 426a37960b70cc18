// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the reader of the feed's time texts.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/datetime.hpp"
#include "parsing/time_text.hpp"

namespace {

tessaly::DateTime fixed_now() {
  return tessaly::make_datetime(2024, 3, 5, 14, 30, 15, 123456);
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tessaly::DateTime t = tessaly::parse_time_strings(text, &fixed_now);
  // Whatever the text, the result is a date-time that prints as one.
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(t)};
  check(ymd.ok());
  check(int(ymd.year()) >= 1 && int(ymd.year()) <= 9999);
  const std::string printed = tessaly::format_datetime(t);
  check(printed.size() == 19 || printed.size() == 26);
  // Only the fallback keeps a sub-second part, and the fallback is "now"...
  if (t.time_since_epoch() % std::chrono::seconds{1} != std::chrono::microseconds{0})
    check(t == fixed_now() || (t - fixed_now()) % std::chrono::seconds{1} == std::chrono::microseconds{0});
  (void)tessaly::read_time_text(text, &fixed_now);
  return 0;
}
