// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/feed_items.hpp"

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "parsing/html_tree.hpp"
#include "parsing/payload_entries.hpp"
#include "parsing/time_text.hpp"
#include "core/utf8.hpp"

namespace tessaly {

namespace {

using html::attr_value;
using html::class_matches;
using html::find_attr;
using html::first_descendant;
using html::same_name;
using html::text_of;

constexpr std::string_view item_class = "f-single f-s-s";
constexpr std::string_view author_class = "f-name q_namecard";
constexpr std::string_view post_time_class = "info-detail";
constexpr std::string_view text_class = "txt-box-title ellipsis-one";
constexpr std::string_view image_class = "img-item";
constexpr std::string_view state_class = "ui-mr10 state";
constexpr std::string_view comment_class = "comments-content font-b";
constexpr std::string_view info_class = "f-info";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = text.find(from);
  if (from.empty() || pos == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (pos != std::string::npos) {
    out.append(text, start, pos - start);
    out.append(to);
    start = pos + from.size();
    pos = text.find(from, start);
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

std::string without_nbsp(std::string text) {
  replace_all(text, "\xC2\xA0", " ");
  return text;
}

// A text whose line breaks are each one '\n'.
std::string with_plain_breaks(std::string text) {
  replace_all(text, "\r\n", "\n");
  replace_all(text, "\r", "\n");
  return text;
}

// The first match of each selector inside one feed item.
struct ItemParts {
  const xmlNode* author = nullptr;
  const xmlNode* post_time = nullptr;
  const xmlNode* text = nullptr;
  const xmlNode* image = nullptr;
  const xmlNode* state = nullptr;
  const xmlNode* comment = nullptr;
  const xmlNode* info = nullptr;  // where a post without a title paragraph has its text

  bool complete() const { return author && post_time && text && image && state && comment && info; }
};

ItemParts find_parts(const xmlNode* item, std::string& scratch) {
  ItemParts parts;
  for (const xmlNode* n = item->children; n && !parts.complete(); n = html::next_in(n, item)) {
    if (n->type != XML_ELEMENT_NODE || !n->name) continue;
    const xmlChar* tag = n->name;
    const xmlNode** slot_a = nullptr;  // up to two selectors share a tag
    const xmlNode** slot_b = nullptr;
    const xmlNode** slot_c = nullptr;  // divs have a third: the info block
    std::string_view want_a, want_b;
    if (tag[0] == 'a' && tag[1] == 0) {
      slot_a = &parts.author, want_a = author_class;
      slot_b = &parts.image, want_b = image_class;
    } else if (same_name(tag, "div")) {
      slot_a = &parts.post_time, want_a = post_time_class;
      slot_b = &parts.comment, want_b = comment_class;
      slot_c = &parts.info;
    } else if (tag[0] == 'p' && tag[1] == 0) {
      slot_a = &parts.text, want_a = text_class;
    } else if (same_name(tag, "span")) {
      slot_a = &parts.state, want_a = state_class;
    } else {
      continue;
    }
    if ((!slot_a || *slot_a) && (!slot_b || *slot_b) && (!slot_c || *slot_c)) continue;
    const xmlAttr* cls = find_attr(n, "class");
    if (!cls) continue;
    const std::string_view classes = attr_value(cls, scratch);
    if (slot_a && !*slot_a && class_matches(classes, want_a)) *slot_a = n;
    if (slot_b && !*slot_b && class_matches(classes, want_b)) *slot_b = n;
    if (slot_c && !*slot_c && class_matches(classes, info_class)) *slot_c = n;
  }
  return parts;
}

std::string uin_from_link(const xmlNode* author, std::string& scratch) {
  const xmlAttr* link = find_attr(author, "link");
  if (!link) return "123456";
  const std::string_view value = attr_value(link, scratch);
  if (value.empty()) return "123456";
  return std::string(value.substr(utf8::offset_of(value, 9)));
}

// The src of the first img inside a picture anchor; empty when there is none
// (an anchor without a picture means no picture).
std::string anchor_picture(const xmlNode* anchor, std::string& scratch) {
  const xmlNode* img = first_descendant(anchor, "img");
  if (!img) return {};
  const xmlAttr* src = find_attr(img, "src");
  return src ? std::string(attr_value(src, scratch)) : std::string();
}

// Every picture anchor of the item, in document order.
std::vector<std::string> all_pictures(const xmlNode* item, std::string& scratch) {
  std::vector<std::string> pictures;
  for (const xmlNode* n = item->children; n; n = html::next_in(n, item)) {
    if (!html::element_matches(n, "a", image_class, scratch)) continue;
    std::string url = anchor_picture(n, scratch);
    if (!url.empty()) pictures.push_back(std::move(url));
  }
  return pictures;
}

// The list record's picture: the small size of the first anchor's picture.
std::optional<std::string> list_picture(const xmlNode* anchor, std::string& scratch) {
  std::string url = anchor_picture(anchor, scratch);
  if (url.empty()) return std::nullopt;
  replace_all(url, "/m&ek=1&kp=1", "/s&ek=1&kp=1");
  replace_all(url, "!/m/", "!/s/");
  return url;
}

void read_comment(const xmlNode* block, const CommentPtr& comment, FeedItem& item, Clock clock,
                  std::string& scratch) {
  if (const xmlNode* when = first_descendant(block, "span", state_class, scratch)) {
    const std::string when_text = text_of(when);
    comment->time = parse_time_strings(when_text, clock);
    item.comment_time_text = without_nbsp(when_text);
  }
  comment->content = text_of(block);
  item.message->comment = comment;
}

bool has_visible_text(const xmlNode* node) {
  const std::string text = text_of(node);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t space = utf8::space_length(text, i);
    if (space == 0) return true;
    i += space;
  }
  return false;
}

// The item's text element: the title paragraph, or where there is none the
// post's info block when it holds any text (a post of pictures only has
// none).
const xmlNode* text_element(const ItemParts& parts) {
  if (parts.text) return parts.text;
  return parts.info && has_visible_text(parts.info) ? parts.info : nullptr;
}

// The data attributes an item carries on itself or inside it (the first of
// each), in one walk that ends once all are found.
struct DataAttributes {
  std::optional<std::string> tid, abstime, origtid;
};

DataAttributes data_attributes(const xmlNode* item, std::string& scratch) {
  DataAttributes found;
  for (const xmlNode* n = item; n; n = html::next_in(n, item)) {
    if (n->type != XML_ELEMENT_NODE) continue;
    for (const xmlAttr* a = n->properties; a; a = a->next) {
      const auto* name = reinterpret_cast<const char*>(a->name);
      if (!name || std::strncmp(name, "data-", 5) != 0) continue;
      std::optional<std::string>* slot = nullptr;
      if (std::strcmp(name + 5, "tid") == 0) slot = &found.tid;
      if (std::strcmp(name + 5, "abstime") == 0) slot = &found.abstime;
      if (std::strcmp(name + 5, "origtid") == 0) slot = &found.origtid;
      if (slot && !*slot) *slot = std::string(attr_value(a, scratch));
    }
    if (found.tid && found.abstime && found.origtid) break;
  }
  return found;
}

// The exact data the item carries: from its payload entry, else from its
// data attributes.
void read_exact_data(const xmlNode* node, const PayloadEntry* entry, FeedItem& item, std::string& scratch) {
  if (entry) {
    item.abstime = entry->abstime;
    item.id = entry->key;
    item.comment_count = entry->comment_count;
  }
  DataAttributes data = data_attributes(node, scratch);
  if (!item.abstime) item.abstime = decimal_number(data.abstime);
  if (item.id.empty() && data.tid) item.id = std::move(*data.tid);
  if (data.origtid) item.original_id = std::move(*data.origtid);
  if (item.abstime && (*item.abstime < 0 || *item.abstime > 253402300799LL)) item.abstime.reset();
}

// The post time: the time text as read; the exact time where the text says
// nothing readable (a mend: the harvest's clock would be plainly wrong).
std::optional<DateTime> post_time(const std::string& when, bool has_element, const FeedItem& item,
                                  Clock clock) {
  if (has_element)
    if (auto read = read_time_strings(when, clock)) return read;
  if (item.abstime) return local_from_unix(*item.abstime);
  if (has_element) return parse_time_strings(when, clock);
  return std::nullopt;
}

void read_time_and_text(const ItemParts& parts, FeedItem& item, bool full, Clock clock) {
  std::string when;
  if (parts.post_time) when = without_nbsp(text_of(parts.post_time));
  const xmlNode* text = text_element(parts);
  if (text && full) item.text = with_plain_breaks(without_nbsp(html::text_with_breaks(text)));
  item.time = post_time(when, parts.post_time != nullptr, item, clock);
  if (text && item.time) {
    item.message->time = item.time;
    item.message->content = without_nbsp(text_of(text));
  }
  item.time_text = std::move(when);
}

// Reads one feed item. With `full` false only the Message is filled in.
FeedItem read_item(const xmlNode* node, const PayloadEntry* entry, const Endpoints& endpoints,
                   const ItemSink& sink, Clock clock, bool full, std::string& scratch) {
  FeedItem item;
  read_exact_data(node, entry, item, scratch);
  item.message = std::make_shared<Message>();
  Message& message = *item.message;
  auto comment = std::make_shared<Comment>();
  const ItemParts parts = find_parts(node, scratch);

  if (parts.author) {
    auto user = make_user(endpoints, uin_from_link(parts.author, scratch), text_of(parts.author));
    message.user = user;
    comment->user = user;
    if (sink.on_friend) sink.on_friend(user);
  }
  if (parts.state) message.type = text_of(parts.state);
  if (parts.comment) read_comment(parts.comment, comment, item, clock, scratch);
  read_time_and_text(parts, item, full, clock);
  if (parts.image) message.images = list_picture(parts.image, scratch);
  if (full) item.pictures = all_pictures(node, scratch);
  return item;
}

bool is_item(const xmlNode* n, std::string& scratch) {
  return html::element_matches(n, "li", item_class, scratch);
}

// The service leaves elements unclosed inside an item, and the parser then
// nests the items that follow inside it. Each nested item is moved out to
// follow the item it was in, so that every item's subtree holds its own
// parts only; document order stays the feed's order.
std::vector<const xmlNode*> separate_items(xmlNode* top, std::string& scratch) {
  std::vector<const xmlNode*> items;
  for (xmlNode* n = top->children; n;) {
    if (!is_item(n, scratch)) {
      n = const_cast<xmlNode*>(html::next_in(n, top));
      continue;
    }
    items.push_back(n);
    xmlNode* after = n;
    for (xmlNode* d = n->children; d;) {
      if (!is_item(d, scratch)) {
        d = const_cast<xmlNode*>(html::next_in(d, n));
        continue;
      }
      xmlNode* next = const_cast<xmlNode*>(html::next_in(d, n, false));
      xmlUnlinkNode(d);
      xmlAddNextSibling(after, d);
      after = d;
      d = next;
    }
    n = const_cast<xmlNode*>(html::next_in(n, top, false));
  }
  return items;
}

}  // namespace

std::size_t extract_items(const std::string& text, const Endpoints& endpoints, const ItemSink& sink,
                          Clock clock, const PayloadEntry* entry) {
  if (text.empty()) return 0;
  const html::Document doc = html::parse(text);
  auto* top = reinterpret_cast<xmlNode*>(doc.get());
  const bool full = static_cast<bool>(sink.on_item);
  std::string scratch;
  const std::vector<const xmlNode*> items = separate_items(top, scratch);
  // Each item is read and handed over before the next one is looked at; the
  // payload entry's data belongs to its first item.
  for (std::size_t k = 0; k < items.size(); ++k) {
    FeedItem item = read_item(items[k], k == 0 ? entry : nullptr, endpoints, sink, clock, full, scratch);
    if (full) {
      sink.on_item(std::move(item));
    } else if (sink.on_message) {
      sink.on_message(std::move(item.message));
    }
  }
  return items.size();
}

}  // namespace tessaly
