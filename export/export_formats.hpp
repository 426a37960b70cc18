// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The export formats of a list, in one table: the command line's word
// (`tessaly-archive --formats`), the window's menu kind, label and place,
// whether only message lists offer it, and the writers. A new format is one
// entry here and its writer (exporters.hpp).
#include <array>
#include <string_view>
#include <vector>

#include "export/exporters.hpp"

namespace tessaly {

enum class ExportFormat { json, markdown, excel, html };

using UserWriter = bool (*)(const std::vector<UserPtr>&, const ExportContext&);
using MessageWriter = bool (*)(const std::vector<MessagePtr>&, const ExportContext&);

struct ExportFormatEntry {
  ExportFormat format;
  std::string_view word;   // on the command line: "json", "md", "xlsx", "html"
  std::string_view kind;   // the window's menu: "json", "markdown", "excel", "html"
  std::string_view label;  // the window's menu entry, e.g. "导出为JSON"
  int menu_place;          // the window's menu order
  UserWriter write_users;  // nullptr: message lists only
  MessageWriter write_messages;
};

// Every format, in the order the files of one list are written.
inline constexpr std::array<ExportFormatEntry, 4> export_formats = {{
    {ExportFormat::json, "json", "json", "导出为JSON", 0, static_cast<UserWriter>(export_json),
     static_cast<MessageWriter>(export_json)},
    {ExportFormat::markdown, "md", "markdown", "导出为Markdown", 2, static_cast<UserWriter>(export_markdown),
     static_cast<MessageWriter>(export_markdown)},
    {ExportFormat::excel, "xlsx", "excel", "导出为Excel", 1, static_cast<UserWriter>(export_excel),
     static_cast<MessageWriter>(export_excel)},
    {ExportFormat::html, "html", "html", "导出为HTML", 3, nullptr, export_html},
}};

// Every format, in that order.
inline constexpr std::array<ExportFormat, export_formats.size()> all_export_formats = [] {
  std::array<ExportFormat, export_formats.size()> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = export_formats[i].format;
  return all;
}();

// The entry of `format`; the one of `word` or `kind`, or nullptr.
const ExportFormatEntry& export_format(ExportFormat format);
const ExportFormatEntry* export_format_by_word(std::string_view word);
const ExportFormatEntry* export_format_by_kind(std::string_view kind);

// The entries in the window's menu order.
std::vector<const ExportFormatEntry*> export_menu();

// Writes `records` in `format`; false when it was not written (or the
// format is not offered for them).
bool write_export(ExportFormat format, const std::vector<UserPtr>& records, const ExportContext& context);
bool write_export(ExportFormat format, const std::vector<MessagePtr>& records, const ExportContext& context);

}  // namespace tessaly
