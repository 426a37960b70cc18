// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four exports of a list: JSON, Markdown, XLSX and (for messages) HTML.
//
// Each writes "{save_path}/{uin}_{title}_data.{ext}" (see output_dir.hpp for
// the checks made on save_path and uin), replaces an earlier file of that name
// atomically, logs "导出成功 请查看 {path}" (SUCCESS) or one ERROR line, and
// returns whether the file was written. They only read the records, so they
// may run on any thread while nobody changes the list.
//
// A message without an author is exported with an empty username and an
// empty avatar URL (the HTML page shows the placeholder avatar instead). A
// missing time or content is written as null in JSON and as empty text
// elsewhere. Null entries of a list are skipped.
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "core/status_log.hpp"
#include "model/records.hpp"

namespace tessaly {

struct ExportContext {
  std::string title;           // the list's title, e.g. "说说列表"
  std::string save_path;       // the account's output directory
  std::string uin;             // the logged-in account
  const Endpoints& endpoints;  // the placeholder avatar of the HTML page
  StatusLog& log;
};

// The texts as written on Linux and macOS (line feeds only); on Windows the
// files get CR LF (see native_line_breaks).
std::string json_text(const std::vector<UserPtr>& users);
std::string json_text(const std::vector<MessagePtr>& messages);
std::string markdown_text(const std::vector<UserPtr>& users, const std::string& title);
std::string markdown_text(const std::vector<MessagePtr>& messages, const std::string& title);
std::string html_text(const std::vector<MessagePtr>& messages, const Endpoints& endpoints);

// One JSON string literal: the double quote, the backslash and control
// characters escaped (\n \r \t \b \f, else \u00xx); everything else, UTF-8
// included, as it is.
std::string json_string(const std::string& text);

// & < > " ' as entities, for text content and attribute values alike.
std::string html_escape(const std::string& text);

// `text` with every line feed written as CR LF when `crlf` is true.
std::string native_line_breaks(const std::string& text, bool crlf);
// True on Windows: text files get CR LF there.
constexpr bool kTextFilesUseCrlf =
#ifdef _WIN32
    true;
#else
    false;
#endif

// The header row of the XLSX sheet: the union of the record keys in the
// order they first occur (empty for a list with no records).
std::vector<std::string> excel_columns(const std::vector<UserPtr>& users);
std::vector<std::string> excel_columns(const std::vector<MessagePtr>& messages);

bool export_json(const std::vector<UserPtr>& users, const ExportContext& context);
bool export_json(const std::vector<MessagePtr>& messages, const ExportContext& context);
bool export_markdown(const std::vector<UserPtr>& users, const ExportContext& context);
bool export_markdown(const std::vector<MessagePtr>& messages, const ExportContext& context);
// One worksheet, written in libxlsxwriter's constant-memory mode; every value
// is a string cell, so no text ever turns into a number or a formula.
bool export_excel(const std::vector<UserPtr>& users, const ExportContext& context);
bool export_excel(const std::vector<MessagePtr>& messages, const ExportContext& context);
// Offered for message lists only. Pictures appear only for http(s) URLs.
bool export_html(const std::vector<MessagePtr>& messages, const ExportContext& context);

}  // namespace tessaly
