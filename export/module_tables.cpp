// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/module_tables.hpp"

#include <stdexcept>

#include "export/atomic_file.hpp"
#include "export/exporters.hpp"

namespace tessaly {

// Builds the pieces the module exports have in common: escaped HTML text, the opening of a page,
// rows of string cells and a workbook that replaces its file atomically. Text is escaped before
// the <br> tags go in, since the other order would escape the tags as well.
std::string html_text_block(const std::string& text) {
  std::string out;
  for (const char c : html_escape(text)) {
    if (c == '\n')
      out += "<br>";
    else
      out += c;
  }
  return out;
}

std::string module_page_head(std::string_view title, std::string_view style) {
  const std::string escaped = html_escape(std::string(title));
  std::string out = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>";
  out += escaped;
  out +=
      "</title><style>body{font-family:sans-serif;max-width:46em;margin:auto;padding:1em}"
      "article{border-bottom:1px solid #ddd;padding:1em 0}.time{color:#888}";
  // Inserted unescaped, so it must be CSS from the caller. It follows the shared rules and so wins
  // over those of equal specificity.
  out += style;
  out += "</style></head><body>\n<h1>" + escaped + "</h1>\n";
  return out;
}

void write_string_row(lxw_worksheet* sheet, lxw_row_t row, const std::vector<std::string>& values) {
  if (!sheet) return;
  for (std::size_t c = 0; c < values.size(); ++c)
    worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c), values[c].c_str(), nullptr);
}

void write_workbook_atomically(const std::filesystem::path& file,
                               const std::function<void(lxw_workbook*)>& fill) {
  replace_file_atomically(file, [&fill](const std::filesystem::path& temp) {
    lxw_workbook* book = workbook_new(path_to_utf8(temp).c_str());
    if (!book) throw std::runtime_error("无法创建表格文件");
    fill(book);
    // libxlsxwriter assembles the file on closing, so write errors show up here. The call also
    // frees the workbook, which must not be used afterwards.
    const lxw_error err = workbook_close(book);
    if (err != LXW_NO_ERROR) throw std::runtime_error(std::string("无法写入表格文件：") + lxw_strerror(err));
  });
}

}  // namespace tessaly
