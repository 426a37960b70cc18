#include "parsing/feed_page.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "parsing/time_text.hpp"
#include "parsing/utf8.hpp"

namespace tessaly {

namespace {

// The payload's trailer after the last item's HTML, in code points.
constexpr std::size_t trailer_length = 37;
// Where the cut begins when the start marker is missing: the not-found
// position -1 plus the length of "html:'".
constexpr std::size_t missing_start_index = 5;

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Byte range [first, last) of the cut in `text`, found by walking back 37
// code points from the end; `text` must be well-formed UTF-8.
std::pair<std::size_t, std::size_t> cut_bounds_valid(std::string_view text, std::string_view start) {
  std::size_t last = text.size();
  for (std::size_t k = 0; k < trailer_length; ++k) {
    if (last == 0) return {0, 0};  // 37 code points or fewer
    do {
      --last;
    } while (last > 0 && utf8::is_continuation(static_cast<unsigned char>(text[last])));
  }
  const std::size_t found = text.find(start);
  const std::size_t first =
      found == std::string_view::npos ? utf8::offset_of(text, missing_start_index) : found + start.size();
  if (first >= last) return {0, 0};
  return {first, last};
}

// The same for any bytes: each malformed byte counts as one code point.
std::pair<std::size_t, std::size_t> cut_bounds_any(std::string_view text, std::string_view start) {
  std::size_t count = 0;
  char32_t cp;
  for (std::size_t i = 0; i < text.size(); i += utf8::decode(text, i, cp)) ++count;
  if (count <= trailer_length) return {0, 0};
  const std::size_t last = utf8::offset_of(text, count - trailer_length);
  const std::size_t found = text.find(start);
  const std::size_t first =
      found == std::string_view::npos ? utf8::offset_of(text, missing_start_index) : found + start.size();
  if (first >= last) return {0, 0};
  return {first, last};
}

// Length of the well-formed UTF-8 sequence at s[0] (lead byte >= 0x80), or 0.
inline std::size_t valid_sequence(const unsigned char* s, std::size_t left) {
  const unsigned char b = s[0];
  if (b >= 0xC2 && b <= 0xDF) return (left >= 2 && (s[1] & 0xC0) == 0x80) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (left < 3 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80) return 0;
    if (b == 0xE0 && s[1] < 0xA0) return 0;  // overlong
    if (b == 0xED && s[1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (left < 4 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80 || (s[3] & 0xC0) != 0x80) return 0;
    if (b == 0xF0 && s[1] < 0x90) return 0;  // overlong
    if (b == 0xF4 && s[1] > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// Length in bytes of the white-space code point at text[i], or 0.
std::size_t space_length(std::string_view text, std::size_t i) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + i;
  const std::size_t left = text.size() - i;
  const unsigned char b = s[0];
  if (b < 0x80) return (b == 0x20 || (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x1F)) ? 1 : 0;
  if (b == 0xC2) return (left >= 2 && (s[1] == 0x85 || s[1] == 0xA0)) ? 2 : 0;
  if (left < 3) return 0;
  if (b == 0xE1) return (s[1] == 0x9A && s[2] == 0x80) ? 3 : 0;
  if (b == 0xE2) {
    if (s[1] == 0x80)
      return ((s[2] >= 0x80 && s[2] <= 0x8A) || s[2] == 0xA8 || s[2] == 0xA9 || s[2] == 0xAF) ? 3 : 0;
    if (s[1] == 0x81) return s[2] == 0x9F ? 3 : 0;
    return 0;
  }
  if (b == 0xE3) return (s[1] == 0x80 && s[2] == 0x80) ? 3 : 0;
  return 0;
}

std::string collapse_spaces(std::string_view text) {
  std::string out(text.size(), '\0');
  char* o = out.data();
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::size_t len = space_length(text, i);
    if (len == 0) {
      *o++ = text[i++];
      continue;
    }
    while (i < n && (len = space_length(text, i)) != 0) i += len;
    *o++ = ' ';
  }
  out.resize(std::size_t(o - out.data()));
  return out;
}

// Steps 3 and 4 of the payload extraction in one pass: every white-space run
// becomes one plain space, and the JavaScript escapes are decoded as they
// appear in that collapsed text. A backslash at a position in `plain` is an
// ordinary character. Works in place: reads data[first, last) and writes
// from data[0], which never overtakes the reading (no step makes the text
// longer); returns the length written.
std::size_t collapse_and_unescape(char* data, std::size_t first, std::size_t last,
                                  const std::vector<std::size_t>& plain) {
  const std::string_view text(data + first, last - first);
  char* o = data;
  const std::size_t n = text.size();
  std::size_t mark = 0;
  auto is_plain = [&](std::size_t pos) {
    while (mark < plain.size() && plain[mark] < pos) ++mark;
    return mark < plain.size() && plain[mark] == pos;
  };
  auto hex4 = [&](std::size_t pos) -> long {
    if (pos > n || n - pos < 4) return -1;
    long v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int h = hex_value(static_cast<unsigned char>(text[pos + k]));
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  };
  auto put = [&](char32_t cp) {  // at most four bytes, never more than was read
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  auto skip_spaces = [&](std::size_t i) {
    std::size_t len;
    while (i < n && (len = space_length(text, i)) != 0) i += len;
    return i;
  };

  std::size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Fast path: bytes that start neither white space nor an escape.
    if (b > 0x20 && b != '\\' && b != 0xC2 && (b < 0xE1 || b > 0xE3)) {
      *o++ = static_cast<char>(b);
      ++i;
      continue;
    }
    if (space_length(text, i) != 0) {
      i = skip_spaces(i);
      *o++ = ' ';
      continue;
    }
    if (b != '\\') {
      *o++ = static_cast<char>(b);
      ++i;
      continue;
    }
    if (is_plain(i)) {
      *o++ = '\\';
      ++i;
      continue;
    }
    if (i + 1 >= n) break;                 // a lone backslash at the end is dropped
    if (space_length(text, i + 1) != 0) {  // an escaped space (run): one space
      i = skip_spaces(i + 1);
      *o++ = ' ';
      continue;
    }
    const char e = text[i + 1];
    char simple = 0;
    switch (e) {
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'v':
        simple = '\v';
        break;
      default:
        break;
    }
    if (simple) {
      *o++ = simple;
      i += 2;
      continue;
    }
    if (e == 'u') {
      const long v = hex4(i + 2);
      if (v < 0) {
        *o++ = 'u';
        i += 2;
        continue;
      }
      i += 6;
      char32_t cp = static_cast<char32_t>(v);
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        long low = -1;
        if (i + 1 < n && text[i] == '\\' && text[i + 1] == 'u' && !is_plain(i)) low = hex4(i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
          i += 6;
        } else {
          cp = utf8::replacement;
        }
      } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        cp = utf8::replacement;
      }
      put(cp);
      continue;
    }
    // Any other escaped character stands for itself (a whole code point; a
    // plain backslash included).
    char32_t cp;
    const std::size_t len = utf8::decode(text, i + 1, cp);
    for (std::size_t k = 0; k < len; ++k) *o++ = text[i + 1 + k];
    i += 1 + len;
  }
  return std::size_t(o - data);
}

}  // namespace

bool is_feed_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string extract_string_between(const std::string& text, const std::string& start,
                                   const std::string& /*end*/) {
  const auto [first, last] = cut_bounds_any(text, start);
  return text.substr(first, last - first);
}

std::string replace_multiple_spaces(const std::string& text) {
  return collapse_spaces(text);
}

std::string process_old_html(const std::string& body) {
  // One buffer for the whole extraction: step 1 writes it, the cut is a
  // range of it, and steps 3 and 4 rewrite that range to its front.
  const auto* s = reinterpret_cast<const unsigned char*>(body.data());
  const std::size_t n = body.size();
  std::string text(n, '\0');
  std::size_t o = 0;
  char* d = text.data();
  std::vector<std::size_t> plain_backslashes;

  // Step 1: \xHH escapes, and malformed UTF-8 made well-formed on the way.
  // Only a malformed byte (one byte in, three out) makes the text longer.
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80 && b != '\\') {
      d[o++] = static_cast<char>(b);
      ++i;
      continue;
    }
    if (b == '\\') {
      if (n - i >= 4 && s[i + 1] == 'x') {
        const int hi = hex_value(s[i + 2]);
        const int lo = hex_value(s[i + 3]);
        if (hi >= 0 && lo >= 0) {
          const unsigned cp = unsigned(hi * 16 + lo);
          if (cp < 0x80) {
            if (cp == '\\') plain_backslashes.push_back(o);
            d[o++] = static_cast<char>(cp);
          } else {
            d[o++] = static_cast<char>(0xC0 | (cp >> 6));
            d[o++] = static_cast<char>(0x80 | (cp & 0x3F));
          }
          i += 4;
          continue;
        }
      }
      d[o++] = '\\';
      ++i;
      continue;
    }
    const std::size_t len = valid_sequence(s + i, n - i);
    if (len != 0) {
      for (std::size_t k = 0; k < len; ++k) d[o++] = static_cast<char>(s[i + k]);
      i += len;
      continue;
    }
    // One malformed byte becomes U+FFFD.
    if (text.size() - o < 3 + (n - i - 1)) {
      text.resize(text.size() + (n - i) + 64);
      d = text.data();
    }
    d[o++] = '\xEF';
    d[o++] = '\xBF';
    d[o++] = '\xBD';
    ++i;
  }

  // Step 2: the cut.
  const auto [first, last] = cut_bounds_valid(std::string_view(d, o), "html:'");
  if (first >= last) return {};
  std::vector<std::size_t> marks;
  for (const std::size_t pos : plain_backslashes)
    if (pos >= first && pos < last) marks.push_back(pos - first);

  // Steps 3 and 4: white space, then the remaining escapes.
  text.resize(collapse_and_unescape(d, first, last, marks));
  return text;
}

// ---------------------------------------------------------------------------
// Item extraction

namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

struct ContextFree {
  void operator()(htmlParserCtxt* context) const { htmlFreeParserCtxt(context); }
};

void ignore_generic_error(void*, const char*, ...) {}

void init_libxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

bool is_html_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Class matching: a one-word value matches an element that has that word
// among its classes; a value with spaces matches when the element's classes,
// joined with single spaces in document order, equal it. Case-sensitive.
bool class_matches(std::string_view classes, std::string_view wanted) {
  const bool one_word = wanted.find(' ') == std::string_view::npos;
  std::size_t pos = 0;  // how much of `wanted` the joined classes have matched
  bool any = false;
  std::size_t i = 0;
  const std::size_t n = classes.size();
  while (i < n) {
    while (i < n && is_html_space(classes[i])) ++i;
    if (i >= n) break;
    std::size_t j = i;
    while (j < n && !is_html_space(classes[j])) ++j;
    const std::string_view word = classes.substr(i, j - i);
    if (one_word) {
      if (word == wanted) return true;
    } else {
      if (any) {
        if (pos >= wanted.size() || wanted[pos] != ' ') return false;
        ++pos;
      }
      if (wanted.substr(pos, word.size()) != word) return false;
      pos += word.size();
      any = true;
    }
    i = j;
  }
  return !one_word && any && pos == wanted.size();
}

bool same_name(const xmlChar* name, const char* want) {
  return name && name[0] == static_cast<unsigned char>(want[0]) &&
         std::strcmp(reinterpret_cast<const char*>(name), want) == 0;
}

const xmlAttr* find_attr(const xmlNode* node, const char* name) {
  for (const xmlAttr* a = node->properties; a; a = a->next)
    if (same_name(a->name, name)) return a;
  return nullptr;
}

// The value of an attribute; `scratch` holds it when it is split in pieces.
std::string_view attr_value(const xmlAttr* attr, std::string& scratch) {
  const xmlNode* child = attr->children;
  if (!child) return {};
  if (!child->next && child->content) return reinterpret_cast<const char*>(child->content);
  scratch.clear();
  for (; child; child = child->next)
    if (child->content) scratch += reinterpret_cast<const char*>(child->content);
  return scratch;
}

bool has_tag(const xmlNode* node, const char* tag) {
  return node->type == XML_ELEMENT_NODE && same_name(node->name, tag);
}

bool element_matches(const xmlNode* node, const char* tag, std::string_view wanted, std::string& scratch) {
  if (!has_tag(node, tag)) return false;
  const xmlAttr* cls = find_attr(node, "class");
  return cls && class_matches(attr_value(cls, scratch), wanted);
}

// Next node after `node` in document order, not leaving the subtree of `root`.
// With `descend` false the children of `node` are skipped.
const xmlNode* next_in(const xmlNode* node, const xmlNode* root, bool descend = true) {
  if (descend && node->children && node->type == XML_ELEMENT_NODE) return node->children;
  while (node && node != root) {
    if (node->next) return node->next;
    node = node->parent;
  }
  return nullptr;
}

const xmlNode* first_descendant(const xmlNode* root, const char* tag, std::string_view wanted,
                                std::string& scratch) {
  if (!root->children) return nullptr;
  for (const xmlNode* n = root->children; n; n = next_in(n, root))
    if (element_matches(n, tag, wanted, scratch)) return n;
  return nullptr;
}

const xmlNode* first_descendant(const xmlNode* root, const char* tag) {
  if (!root->children) return nullptr;
  for (const xmlNode* n = root->children; n; n = next_in(n, root))
    if (has_tag(n, tag)) return n;
  return nullptr;
}

// The concatenated text and CDATA nodes under `root`; comments are skipped.
std::string text_of(const xmlNode* root) {
  std::string out;
  if (!root->children) return out;
  for (const xmlNode* n = root->children; n; n = next_in(n, root)) {
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
      out += reinterpret_cast<const char*>(n->content);
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::size_t pos = text.find(from);
  if (pos == std::string::npos) return;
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

void replace_nbsp(std::string& text) {
  replace_all(text, "\xC2\xA0", " ");
}

constexpr std::string_view item_class = "f-single f-s-s";
constexpr std::string_view author_class = "f-name q_namecard";
constexpr std::string_view post_time_class = "info-detail";
constexpr std::string_view text_class = "txt-box-title ellipsis-one";
constexpr std::string_view image_class = "img-item";
constexpr std::string_view state_class = "ui-mr10 state";
constexpr std::string_view comment_class = "comments-content font-b";

// The first match of each selector inside one feed item.
struct ItemParts {
  const xmlNode* author = nullptr;
  const xmlNode* post_time = nullptr;
  const xmlNode* text = nullptr;
  const xmlNode* image = nullptr;
  const xmlNode* state = nullptr;
  const xmlNode* comment = nullptr;

  bool complete() const { return author && post_time && text && image && state && comment; }
};

ItemParts find_parts(const xmlNode* item, std::string& scratch) {
  ItemParts parts;
  if (!item->children) return parts;
  for (const xmlNode* n = item->children; n && !parts.complete(); n = next_in(n, item)) {
    if (n->type != XML_ELEMENT_NODE || !n->name) continue;
    const xmlChar* tag = n->name;
    const xmlNode** slot_a = nullptr;  // up to two selectors share a tag
    const xmlNode** slot_b = nullptr;
    std::string_view want_a, want_b;
    if (tag[0] == 'a' && tag[1] == 0) {
      slot_a = &parts.author, want_a = author_class;
      slot_b = &parts.image, want_b = image_class;
    } else if (same_name(tag, "div")) {
      slot_a = &parts.post_time, want_a = post_time_class;
      slot_b = &parts.comment, want_b = comment_class;
    } else if (tag[0] == 'p' && tag[1] == 0) {
      slot_a = &parts.text, want_a = text_class;
    } else if (same_name(tag, "span")) {
      slot_a = &parts.state, want_a = state_class;
    } else {
      continue;
    }
    if ((!slot_a || *slot_a) && (!slot_b || *slot_b)) continue;
    const xmlAttr* cls = find_attr(n, "class");
    if (!cls) continue;
    const std::string_view classes = attr_value(cls, scratch);
    if (slot_a && !*slot_a && class_matches(classes, want_a)) *slot_a = n;
    if (slot_b && !*slot_b && class_matches(classes, want_b)) *slot_b = n;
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

MessagePtr read_item(const xmlNode* item, const Endpoints& endpoints, const ItemSink& sink, Clock clock,
                     std::string& scratch) {
  auto message = std::make_shared<Message>();
  auto comment = std::make_shared<Comment>();
  const ItemParts parts = find_parts(item, scratch);

  if (parts.author) {
    std::string uin = uin_from_link(parts.author, scratch);
    auto user = make_user(endpoints, std::move(uin), text_of(parts.author));
    message->user = user;
    comment->user = user;
    if (sink.on_friend) sink.on_friend(user);
  }

  if (parts.state) message->type = text_of(parts.state);

  if (parts.comment) {
    if (const xmlNode* when = first_descendant(parts.comment, "span", state_class, scratch))
      comment->time = parse_time_strings(text_of(when), clock);
    comment->content = text_of(parts.comment);
    message->comment = comment;
  }

  if (parts.post_time && parts.text) {
    std::string when = text_of(parts.post_time);
    replace_nbsp(when);
    message->time = parse_time_strings(when, clock);
    std::string content = text_of(parts.text);
    replace_nbsp(content);
    message->content = std::move(content);
  }

  if (parts.image) {
    // An anchor without a picture inside means the item has no picture.
    if (const xmlNode* img = first_descendant(parts.image, "img")) {
      if (const xmlAttr* src = find_attr(img, "src")) {
        std::string url(attr_value(src, scratch));
        if (!url.empty()) {
          replace_all(url, "/m&ek=1&kp=1", "/s&ek=1&kp=1");
          replace_all(url, "!/m/", "!/s/");
          message->images = std::move(url);
        }
      }
    }
  }
  return message;
}

}  // namespace

void extract_items(const std::string& html, const Endpoints& endpoints, const ItemSink& sink, Clock clock) {
  if (html.empty()) return;
  if (html.size() > static_cast<std::size_t>(INT_MAX))
    throw std::runtime_error("feed page too large to parse");
  init_libxml();
  xmlSetGenericErrorFunc(nullptr, &ignore_generic_error);
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
  const std::unique_ptr<htmlParserCtxt, ContextFree> context(htmlNewParserCtxt());
  if (!context) throw std::runtime_error("feed page could not be parsed as HTML");
  const std::unique_ptr<xmlDoc, DocFree> doc(
      htmlCtxtReadMemory(context.get(), html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options));
  if (!doc) throw std::runtime_error("feed page could not be parsed as HTML");
  // The parser gives up midway on some pages (tags nested too deep, a text
  // node too large) and keeps only what it read so far; such a page is a
  // failed page, never a short one.
  if (context->disableSAX != 0) throw std::runtime_error("页面结构异常（嵌套过深或内容过大），无法完整读取");

  const auto* top = reinterpret_cast<const xmlNode*>(doc.get());
  std::string scratch;
  // Every feed item in document order (nested ones included), each read and
  // handed over before the next one is looked at.
  for (const xmlNode* n = top->children; n; n = next_in(n, top)) {
    if (!element_matches(n, "li", item_class, scratch)) continue;
    MessagePtr message = read_item(n, endpoints, sink, clock, scratch);
    if (sink.on_message) sink.on_message(std::move(message));
  }
}

}  // namespace tessaly
