// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/search_line.hpp"

#include <cstdio>

#include "core/utf8.hpp"

namespace tessaly::archive {

namespace {

// Turns search hits into single terminal lines. The joining functions hand each text to
// escaped_text, which walks it by byte offset, has append_at copy or escape one code point per
// step, and places the highlight codes around matches. Match ranges are byte offsets into the
// unescaped text and must come in ascending order, because the scan never steps back.
constexpr std::string_view mark_on = "\x1b[1;7m";
constexpr std::string_view mark_off = "\x1b[0m";

void append_escaped(std::string& out, char c) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and so below 0x20.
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

// C1 controls and the marks that reorder or isolate text (bidi overrides,
// isolates, LRM/RLM, ALM): a terminal acts on them, so they are shown as
// escapes like the C0 controls.
bool is_hidden_control(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x200E || c == 0x200F || c == 0x061C;
}

// Appends the code point at text[i] (escaped when needed); returns its length.
std::size_t append_at(std::string& out, std::string_view text, std::size_t i) {
  if (static_cast<unsigned char>(text[i]) < 0x80) {
    append_escaped(out, text[i]);
    return 1;
  }
  char32_t c = 0;
  bool valid = false;
  // The caller advances by this length, so it has to be at least 1 for its loop to end.
  const std::size_t length = utf8::decode(text, i, c, valid);
  if (valid && is_hidden_control(c)) {
    char code[12];
    std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
    out += code;
  } else {
    out.append(text.substr(i, length));
  }
  return length;
}

}  // namespace

std::string escaped_text(std::string_view text, const std::vector<MatchRange>& matches, bool mark) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t next = 0;  // the next match to open
  std::size_t open_until = 0;
  bool open = false;
  for (std::size_t i = 0; i < text.size();) {
    // Closing comes before opening, so of two touching matches the second gets its own pair of
    // codes. A match with start 2 and length 3 opens at offset 2 and closes at 5.
    if (open && i >= open_until) {
      out += mark_off;
      open = false;
    }
    while (mark && next < matches.size() && matches[next].start + matches[next].length <= i) ++next;
    // Tests <= rather than == because i moves by whole code points and can jump past a start.
    // Empty matches never open: the loop above has already dropped them.
    if (mark && !open && next < matches.size() && matches[next].start <= i) {
      out += mark_on;
      open = true;
      open_until = matches[next].start + matches[next].length;
      ++next;
    }
    i += append_at(out, text, i);
  }
  // A match reaching the end of the text is still open when the loop stops.
  if (open) out += mark_off;
  return out;
}

std::string shown_query(std::string_view text) {
  constexpr std::size_t kShownCharacters = 80;
  // Cuts before escaping, so the limit counts the query's own characters and no escape sequence is
  // split.
  const std::size_t cut = utf8::offset_of(text, kShownCharacters);
  std::string shown = escaped_text(text.substr(0, cut), {}, false);
  if (cut < text.size()) shown += "…";
  return shown;
}

std::string search_line(const SearchHit& hit, bool mark) {
  std::string line = format_datetime_seconds(hit.time);
  if (!hit.source_title.empty()) line += "  [" + hit.source_title + "]";  // beyond the feed's items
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
