// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/board_export.hpp"

#include <nlohmann/json.hpp>

#include "core/datetime.hpp"
#include "export/atomic_file.hpp"

namespace tessaly {

namespace {

nlohmann::json entry_json(const BoardEntry& e) {
  nlohmann::json j = {{"uin", e.uin}, {"nickname", e.nickname}, {"content", e.text}, {"markup", e.markup}};
  j["time"] = e.time ? nlohmann::json(format_datetime_seconds(local_from_unix(*e.time))) : nlohmann::json();
  return j;
}

}  // namespace

void write_board_json(const std::vector<BoardMessage>& messages, const std::filesystem::path& file) {
  nlohmann::json list = nlohmann::json::array();
  for (const BoardMessage& m : messages) {
    nlohmann::json j = entry_json(m);
    j["id"] = m.id;
    j["private"] = m.secret;
    j["replies"] = nlohmann::json::array();
    for (const BoardEntry& r : m.replies) j["replies"].push_back(entry_json(r));
    list.push_back(std::move(j));
  }
  write_file_atomically(file, list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace tessaly
