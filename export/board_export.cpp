// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/board_export.hpp"

#include <nlohmann/json.hpp>

#include "core/datetime.hpp"
#include "export/atomic_file.hpp"

namespace tessaly {

namespace {

// Writes the message board as JSON and as Markdown, building each file whole in memory before
// write_file_atomically replaces the target. Messages and replies both pass as BoardEntry through
// entry_json and who, so their common fields are rendered alike, and both writers keep the order
// they are given. For Markdown, append_lines splits a text first and escapes each line with
// markdown_text afterwards.
nlohmann::json entry_json(const BoardEntry& e) {
  nlohmann::json j = {{"uin", e.uin}, {"nickname", e.nickname}, {"content", e.text}, {"markup", e.markup}};
  j["time"] = e.time ? nlohmann::json(format_datetime_seconds(local_from_unix(*e.time))) : nlohmann::json();
  return j;
}

std::string who(const BoardEntry& e) {
  return markdown_text(e.nickname.empty() ? e.uin : e.nickname) + "（" + markdown_text(e.uin) + "）";
}

// Each line of `text` behind `prefix`, ending in a hard break.
void append_lines(std::string& out, const std::string& text, const std::string& prefix) {
  std::size_t start = 0;
  // The text "a\nb" with prefix "> " gives the lines "> a" and "> b"; a text that is empty or ends
  // in a line break still adds a last line holding just the prefix.
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // At the last line end is npos, and substr clips the huge count to the rest of the text.
    out += prefix + markdown_text(text.substr(start, end - start)) + "  \n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

// Works byte by byte, which leaves UTF-8 intact because the bytes of a multi-byte character are
// never ASCII; a*b<c becomes a\*b&lt;c.
std::string markdown_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\\':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '#':
      case '|':
      case '~':
      case '!':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

void write_board_markdown(const std::vector<BoardMessage>& messages, const std::filesystem::path& file) {
  std::string out = "# 留言板\n";
  for (const BoardMessage& m : messages) {
    out += "\n## " + who(m) + "\n\n**时间**: " + board_time_text(m.time) + (m.secret ? " · **悄悄话**" : "") +
           "\n\n";
    append_lines(out, m.text, "");
    for (const BoardEntry& r : m.replies) {
      out += "\n> **回复** " + who(r) + " " + board_time_text(r.time) + "  \n";
      append_lines(out, r.text, "> ");
    }
  }
  write_file_atomically(file, out);
}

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
  // The replace handler swaps invalid UTF-8 for U+FFFD, where the default would throw.
  write_file_atomically(file, list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

std::string board_time_text(const std::optional<long long>& time) {
  return time ? format_datetime_seconds(local_from_unix(*time)) : std::string("时间不明");
}

}  // namespace tessaly
