// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/payload_entries.hpp"

#include <cstdint>

namespace tessaly {

namespace {

constexpr std::string_view html_marker = "html:'";

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Just past the quote that closes the string whose text starts at `from`.
std::size_t string_end(std::string_view text, std::size_t from, char quote) {
  std::size_t j = from;
  while (j < text.size()) {
    if (text[j] == '\\') {
      j += 2;
    } else if (text[j] == quote) {
      return j;
    } else {
      ++j;
    }
  }
  return text.size();
}

// The value of field `name` in a piece of the script: name:'v', name:"v",
// "name":"v" or name:123. Nothing when it is missing.
std::optional<std::string> field(std::string_view piece, std::string_view name) {
  for (std::size_t at = piece.find(name); at != std::string_view::npos; at = piece.find(name, at + 1)) {
    std::size_t i = at;
    if (i > 0 && piece[i - 1] == '"') --i;
    if (i > 0 && is_name_char(piece[i - 1])) continue;
    std::size_t j = at + name.size();
    if (j < piece.size() && piece[j] == '"') ++j;
    while (j < piece.size() && piece[j] == ' ') ++j;
    if (j >= piece.size() || piece[j] != ':') continue;
    ++j;
    while (j < piece.size() && piece[j] == ' ') ++j;
    if (j < piece.size() && (piece[j] == '\'' || piece[j] == '"')) {
      const std::size_t end = string_end(piece, j + 1, piece[j]);
      return std::string(piece.substr(j + 1, end - j - 1));
    }
    std::size_t end = j;
    while (end < piece.size() && (piece[end] == '-' || (piece[end] >= '0' && piece[end] <= '9'))) ++end;
    return std::string(piece.substr(j, end - j));
  }
  return std::nullopt;
}

void read_fields(PayloadEntry& entry, std::string_view head, std::string_view tail) {
  for (const std::string_view piece : {head, tail}) {
    if (entry.key.empty())
      if (auto k = field(piece, "key")) entry.key = *k;
    if (!entry.abstime) entry.abstime = decimal_number(field(piece, "abstime"));
    if (!entry.comment_count) entry.comment_count = decimal_number(field(piece, "cmtnum"));
  }
}

}  // namespace

std::vector<PayloadEntry> payload_entries(std::string_view body) {
  struct Span {
    std::size_t head_from, html_from, html_to;
  };
  std::vector<Span> spans;
  std::size_t from = 0;  // where the script after the previous string begins
  for (std::size_t at = body.find(html_marker); at != std::string_view::npos;
       at = body.find(html_marker, from)) {
    if (at > 0 && is_name_char(body[at - 1])) {  // "xhtml:'" is another field
      from = at + html_marker.size();
      continue;
    }
    const std::size_t start = at + html_marker.size();
    const std::size_t end = string_end(body, start, '\'');
    // The fields before the string belong to this entry from its opening
    // brace on; what comes before the brace closes the previous entry.
    const std::size_t brace = body.rfind('{', at);
    const std::size_t head = brace == std::string_view::npos || brace < from ? from : brace;
    spans.push_back({head, start, end});
    from = end < body.size() ? end + 1 : end;
  }
  std::vector<PayloadEntry> entries(spans.size());
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const Span& s = spans[k];
    const std::size_t tail_to = k + 1 < spans.size() ? spans[k + 1].head_from : body.size();
    const std::size_t tail_from = std::min(tail_to, s.html_to + 1);
    read_fields(entries[k], body.substr(s.head_from, s.html_from - s.head_from),
                body.substr(tail_from, tail_to - tail_from));
    entries[k].html = decode_item_html(body.substr(s.html_from, s.html_to - s.html_from));
  }
  return entries;
}

std::optional<long long> decimal_number(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 18) return std::nullopt;
  long long v = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace tessaly
