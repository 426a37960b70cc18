// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message board as a JSON file: every message with its replies, newest
// first; the safe text as "content", the markup as the service sent it as
// "markup", times as local "YYYY-MM-DD HH:MM:SS".
#include <filesystem>
#include <vector>

#include "parsing/board_page.hpp"

namespace tessaly {

// Replaces `file` atomically. Throws FileWriteError.
void write_board_json(const std::vector<BoardMessage>& messages, const std::filesystem::path& file);

}  // namespace tessaly
