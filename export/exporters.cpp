// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/exporters.hpp"

#include "export/atomic_file.hpp"
#include "export/export_detail.hpp"
#include "export/output_dir.hpp"

namespace tessaly {

namespace export_detail {

namespace {

void append_digits(std::string& out, long value, int width) {
  char buf[8];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

}  // namespace

void append_datetime(std::string& out, const DateTime& t, bool with_fraction) {
  using namespace std::chrono;
  const auto day_point = floor<days>(t);
  const year_month_day ymd{day_point};
  const int year = int(ymd.year());
  if (year < 0 || year > 9999) {  // outside what four digits hold: the general formatter
    out += with_fraction ? format_datetime(t) : format_datetime_seconds(t);
    return;
  }
  const hh_mm_ss<microseconds> hms{t - day_point};
  append_digits(out, year, 4);
  out += '-';
  append_digits(out, long(unsigned(ymd.month())), 2);
  out += '-';
  append_digits(out, long(unsigned(ymd.day())), 2);
  out += ' ';
  append_digits(out, long(hms.hours().count()), 2);
  out += ':';
  append_digits(out, long(hms.minutes().count()), 2);
  out += ':';
  append_digits(out, long(hms.seconds().count()), 2);
  const long micro = long(hms.subseconds().count());
  if (with_fraction && micro != 0) {
    out += '.';
    append_digits(out, micro, 6);
  }
}

std::string time_text(const Message& m) {
  std::string out;
  if (m.time) append_datetime(out, *m.time, true);
  return out;
}

std::string checked_export_path(const ExportContext& context, const char* extension) {
  check_output_dir(context.save_path, context.uin);
  return export_file_name(context.save_path, context.uin, context.title, extension);
}

void write_text_export(const std::string& path, const std::function<void(TextOut&)>& write) {
  write_file_atomically(path_from_utf8(path), [&](const ByteSink& put) {
    TextOut out(&put, kTextFilesUseCrlf);
    write(out);
    out.finish();
  });
}

}  // namespace export_detail

std::string native_line_breaks(const std::string& text, bool crlf) {
  if (!crlf) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace tessaly
