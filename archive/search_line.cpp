// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/search_line.hpp"

#include <cstdio>

namespace tessaly::archive {

namespace {

constexpr std::string_view mark_on = "\x1b[1;7m";
constexpr std::string_view mark_off = "\x1b[0m";

void append_escaped(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (c == '\n') {
    out += "\\n";
  } else if (c == '\t') {
    out += "\\t";
  } else if (c == '\r') {
    out += "\\r";
  } else if (byte < 0x20 || byte == 0x7F) {
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X", byte);
    out += code;
  } else {
    out += c;
  }
}

}  // namespace

std::string escaped_text(std::string_view text, const std::vector<MatchRange>& matches, bool mark) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t next = 0;  // the next match to open
  std::size_t open_until = 0;
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (open && i == open_until) {
      out += mark_off;
      open = false;
    }
    if (mark && !open && next < matches.size() && matches[next].start == i) {
      out += mark_on;
      open = true;
      open_until = matches[next].start + matches[next].length;
      ++next;
    }
    append_escaped(out, text[i]);
  }
  if (open) out += mark_off;
  return out;
}

std::string search_line(const SearchHit& hit, bool mark) {
  std::string line = format_datetime_seconds(hit.time);
  line += "  ";
  line += escaped_text(hit.author_name, hit.author_matches, mark);
  line += "  ";
  line += escaped_text(hit.text, hit.text_matches, mark);
  if (hit.comment && !hit.comment->empty()) {
    line += "  评论：";
    line += escaped_text(*hit.comment, hit.comment_matches, mark);
  }
  return line;
}

}  // namespace tessaly::archive
