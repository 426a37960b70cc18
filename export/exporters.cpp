// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/exporters.hpp"

#include "export/atomic_file.hpp"
#include "export/export_detail.hpp"
#include "export/output_dir.hpp"

namespace tessaly {

namespace export_detail {

// Holds the steps the exporters share. An exporter first gets its path from checked_export_path,
// which checks the directory before building the name, then passes it to write_text_export with a
// callback that fills a TextOut. That buffer feeds the byte sink of an atomic file write.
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
    // `put` belongs to this callback, so the output must be finished before it returns.
    out.finish();
  });
}

}  // namespace export_detail

std::string native_line_breaks(const std::string& text, bool crlf) {
  if (!crlf) return text;
  std::string out;
  // Leaves room for one line feed in sixteen bytes; more of them just make the string grow.
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace tessaly
