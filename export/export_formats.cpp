// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/export_formats.hpp"

#include <algorithm>

namespace tessaly {

// Finds rows of the static export_formats table and sends each write through the function pointers
// stored there. Lookups are linear scans: by enum an unmatched value yields the first row, while
// by word or kind it yields nullptr, which the caller must check. The pointers handed out refer to
// the table itself, so nobody frees them.
const ExportFormatEntry& export_format(ExportFormat format) {
  for (const ExportFormatEntry& entry : export_formats)
    if (entry.format == format) return entry;
  return export_formats.front();
}

const ExportFormatEntry* export_format_by_word(std::string_view word) {
  for (const ExportFormatEntry& entry : export_formats)
    if (entry.word == word) return &entry;
  return nullptr;
}

const ExportFormatEntry* export_format_by_kind(std::string_view kind) {
  for (const ExportFormatEntry& entry : export_formats)
    if (entry.kind == kind) return &entry;
  return nullptr;
}

std::vector<const ExportFormatEntry*> export_menu() {
  std::vector<const ExportFormatEntry*> menu;
  menu.reserve(export_formats.size());
  for (const ExportFormatEntry& entry : export_formats) menu.push_back(&entry);
  // The table's places are 0, 2, 1, 3, so the menu reads JSON, Excel, Markdown, HTML.
  std::sort(menu.begin(), menu.end(), [](const ExportFormatEntry* a, const ExportFormatEntry* b) {
    return a->menu_place < b->menu_place;
  });
  return menu;
}

bool write_export(ExportFormat format, const std::vector<UserPtr>& records, const ExportContext& context) {
  // The HTML row has no user writer; a user list then gives false and nothing is called or logged.
  const UserWriter write = export_format(format).write_users;
  return write && write(records, context);
}

bool write_export(ExportFormat format, const std::vector<MessagePtr>& records, const ExportContext& context) {
  // Called without a null test, so a new row needs a message writer.
  return export_format(format).write_messages(records, context);
}

}  // namespace tessaly
