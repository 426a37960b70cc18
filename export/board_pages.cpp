// SPDX-License-Identifier: GPL-3.0-or-later
// The message board as an HTML page and as a workbook.
#include "export/board_export.hpp"

#include "core/datetime.hpp"
#include "export/atomic_file.hpp"
#include "export/exporters.hpp"
#include "export/module_tables.hpp"

namespace tessaly {

namespace {

// Renders the message board as an HTML page and as a workbook. board_html_text builds the page as
// one string, which write_board_html passes to write_file_atomically, while write_board_xlsx fills
// sheet rows inside the callback of write_workbook_atomically. Both walk each message and then its
// replies in the order given, and share board_time_text for the times.
std::string author_html(const BoardEntry& e) {
  return "<b>" + html_escape(e.nickname.empty() ? e.uin : e.nickname) + "</b>（" + html_escape(e.uin) + "）";
}

}  // namespace

std::string board_html_text(const std::vector<BoardMessage>& messages) {
  std::string out = module_page_head(kBoardTitle,
                                     ".private{color:#b71c1c}.reply{margin-left:1.5em;"
                                     "border-left:3px solid #ddd;padding-left:.8em}");
  for (const BoardMessage& m : messages) {
    // The id is escaped too, since it lands inside a quoted attribute.
    out += "<article id=\"m" + html_escape(m.id) + "\"><div>" + author_html(m) + " <span class=\"time\">" +
           html_escape(board_time_text(m.time)) + "</span>" +
           (m.secret ? " <span class=\"private\">悄悄话</span>" : "") + "</div><p>" +
           html_text_block(m.text) + "</p>";
    for (const BoardEntry& r : m.replies)
      out += "<div class=\"reply\">回复 " + author_html(r) + " <span class=\"time\">" +
             html_escape(board_time_text(r.time)) + "</span><p>" + html_text_block(r.text) + "</p></div>";
    out += "</article>\n";
  }
  return out + "</body></html>\n";
}

void write_board_html(const std::vector<BoardMessage>& messages, const std::filesystem::path& file) {
  write_file_atomically(file, board_html_text(messages));
}

void write_board_xlsx(const std::vector<BoardMessage>& messages, const std::filesystem::path& file) {
  write_workbook_atomically(file, [&messages](lxw_workbook* book) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, kBoardTitle);
    write_string_row(sheet, 0, {"id", "reply", "time", "uin", "nickname", "private", "content", "markup"});
    // Row 0 holds the headings. The counter runs on through messages and replies, so a first
    // message with two replies fills rows 1 to 3 and the next message starts at 4.
    lxw_row_t row = 1;
    for (const BoardMessage& m : messages) {
      write_string_row(
          sheet, row++,
          {m.id, "", board_time_text(m.time), m.uin, m.nickname, m.secret ? "是" : "", m.text, m.markup});
      // A reply row repeats its message's id, which ties the two together in the flat table.
      for (const BoardEntry& r : m.replies)
        write_string_row(sheet, row++,
                         {m.id, "回复", board_time_text(r.time), r.uin, r.nickname, "", r.text, r.markup});
    }
  });
}

}  // namespace tessaly
