// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message board's tables: every message with its replies (the markup as
// sent and its safe text), and how far the last read came, so that an
// unfinished first read goes on where it stopped.
#include <optional>
#include <vector>

#include "parsing/board_page.hpp"
#include "store/sqlite_db.hpp"

namespace tessaly::board_state {

inline constexpr const char* kModule = "board";

// Makes or migrates the tables (module_schema.hpp).
void prepare(sql::Db& db);

// Where a first or full read stands; nullopt when none ever began.
struct Progress {
  bool running = false;      // begun and not finished
  long long next_start = 0;  // the `start` of the next page to read
};
std::optional<Progress> progress(sql::Db& db);

// A first or full read begins at `start` (a resume at its place).
void begin(sql::Db& db, long long start);

// Stores one page's messages, each with its replies, and the place after it,
// in one transaction. Returns how many messages were new or changed (text or
// replies).
long long store_page(sql::Db& db, const std::vector<BoardMessage>& messages, long long next_start);

// The read came to the end of the board.
void finish(sql::Db& db);

long long message_count(sql::Db& db);

// Every stored message with its replies, newest first. An archive without
// the tables has none.
std::vector<BoardMessage> messages(sql::Db& db);

}  // namespace tessaly::board_state
