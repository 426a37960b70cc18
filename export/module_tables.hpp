// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the exports of the content modules share: a service text as an HTML
// block (escaped, line breaks kept), the head of their HTML pages, and a
// workbook of string cells replaced atomically.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <xlsxwriter.h>

namespace tessaly {

// `text` escaped for HTML, each line feed a <br>.
std::string html_text_block(const std::string& text);

// "<!DOCTYPE html>…<body><h1>title</h1>", with the modules' shared style
// and `style` after it.
std::string module_page_head(std::string_view title, std::string_view style = {});

// One row of string cells (a null sheet is ignored; a value the format
// refuses, such as a text over 32 767 characters, leaves its cell empty).
void write_string_row(lxw_worksheet* sheet, lxw_row_t row, const std::vector<std::string>& values);

// Makes a workbook in a temporary file, lets `fill` add its sheets and
// moves it over `file`. Throws on failure (nothing is left behind).
void write_workbook_atomically(const std::filesystem::path& file,
                               const std::function<void(lxw_workbook*)>& fill);

}  // namespace tessaly
