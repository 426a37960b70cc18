// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/page_items.hpp"

#include <algorithm>
#include <stdexcept>

#include "parsing/feed_payload.hpp"
#include "parsing/html_tree.hpp"
#include "parsing/payload_entries.hpp"

namespace tessaly {

namespace {

// Reads the items of a feeds answer and keeps count of what should have been there. When the body
// yields payload entries, each is extracted separately, so one that fails to parse leaves the
// others readable; otherwise the HTML decoded from the whole body is extracted in one go.
// Independently of the parser, a plain text scan counts the item tags, and the gap between that
// count and the extracted items shows as lost.
bool is_tag_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The value of the class attribute inside one start tag's text.
std::string_view class_value(std::string_view tag) {
  for (std::size_t at = tag.find("class"); at != std::string_view::npos; at = tag.find("class", at + 5)) {
    // A separator must stand before the name, so "data-class" is passed over and the search goes
    // on behind it.
    if (at == 0 || !is_tag_space(tag[at - 1])) continue;
    std::size_t j = at + 5;
    while (j < tag.size() && tag[j] == ' ') ++j;
    if (j >= tag.size() || tag[j] != '=') continue;
    ++j;
    while (j < tag.size() && tag[j] == ' ') ++j;
    if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
      // The value ends at the same kind of quote that opened it; without one it runs to the end of
      // the tag.
      const std::size_t end = tag.find(tag[j], j + 1);
      return tag.substr(j + 1, (end == std::string_view::npos ? tag.size() : end) - j - 1);
    }
    std::size_t end = j;
    while (end < tag.size() && !is_tag_space(tag[end]) && tag[end] != '>') ++end;
    return tag.substr(j, end - j);
  }
  return {};
}

}  // namespace

std::size_t count_item_tags(const std::string& html) {
  std::size_t count = 0;
  const std::string_view text(html);
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (at + 3 > text.size() || lower(text[at + 1]) != 'l' || lower(text[at + 2]) != 'i') continue;
    // The name must end after "li", so "<link" is no item; "</li>" already failed at its '/'.
    if (at + 3 < text.size() && !is_tag_space(text[at + 3]) && text[at + 3] != '>') continue;
    const std::size_t end = std::min(text.find('>', at), text.size());
    if (html::class_matches(class_value(text.substr(at, end - at)), "f-single f-s-s")) ++count;
  }
  return count;
}

PageReading read_page_items(const std::string& body, const Endpoints& endpoints, const ItemSink& sink,
                            Clock clock) {
  PageReading reading;
  const std::vector<PayloadEntry> entries = payload_entries(body);
  if (entries.empty()) {
    const std::string html = process_old_html(body);
    // Without "li" anywhere there can be no item tag, so the reading stays at zero and nothing is
    // parsed.
    if (html.find("li") == std::string::npos) return reading;
    reading.records = count_item_tags(html);
    reading.extracted = extract_items(html, endpoints, sink, clock);
    return reading;
  }
  for (const PayloadEntry& entry : entries) {
    // An entry counts as one record even when no item tag is found in it, so one that yields
    // nothing still shows in lost().
    reading.records += std::max<std::size_t>(1, count_item_tags(entry.html));
    try {
      reading.extracted += extract_items(entry.html, endpoints, sink, clock, &entry);
    } catch (const html::ParseFailure& e) {
      // The failed entry adds to records but not to extracted: of three one-item entries with one
      // unreadable, records is 3, extracted 2 and lost() 1. Other exceptions pass through to the
      // caller.
      if (reading.unreadable++ == 0) reading.first_error = e.what();
    }
  }
  return reading;
}

}  // namespace tessaly
