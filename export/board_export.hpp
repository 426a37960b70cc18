// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message board as a JSON file (and below as Markdown, HTML and a
// workbook): every message with its replies, newest
// first; the safe text as "content", the markup as the service sent it as
// "markup", times as local "YYYY-MM-DD HH:MM:SS".
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "parsing/board_page.hpp"

namespace tessaly {

// Replaces `file` atomically. Throws FileWriteError.
void write_board_json(const std::vector<BoardMessage>& messages, const std::filesystem::path& file);

// The same as Markdown: a section per message, its replies quoted beneath.
// The service's texts are escaped, so that a viewer that draws inline HTML
// or Markdown shows them as they were written.
void write_board_markdown(const std::vector<BoardMessage>& messages, const std::filesystem::path& file);

inline constexpr const char* kBoardTitle = "留言板";

// The same as an HTML page (every text escaped, line breaks kept, nothing
// loaded) and as a workbook with a row per message and per reply. Each
// replaces `file` atomically; throws on failure.
std::string board_html_text(const std::vector<BoardMessage>& messages);
void write_board_html(const std::vector<BoardMessage>& messages, const std::filesystem::path& file);
void write_board_xlsx(const std::vector<BoardMessage>& messages, const std::filesystem::path& file);

// A service text for a Markdown line: HTML and Markdown punctuation escaped.
std::string markdown_text(const std::string& text);

// A message's or reply's time as the exports write it; "时间不明" when the
// service sent none.
std::string board_time_text(const std::optional<long long>& time);

}  // namespace tessaly
