// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/html_tree.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace tessaly::html {

namespace {

// Parses a feed page with libxml2 and offers read-only lookups on the resulting tree: matching by
// tag and class, document-order walking, and text collection. A page comes back from parse
// complete or not at all, since each failure throws ParseFailure. The searches and text collectors
// share one walker, next_in, which needs no recursion and stays below the given root. Class
// lookups pass a caller-owned scratch string down to attr_value, so most comparisons need no copy.
void ignore_generic_error(void*, const char*, ...) {}

struct ContextFree {
  void operator()(htmlParserCtxt* context) const { htmlFreeParserCtxt(context); }
};

void init_libxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

bool is_html_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The content check lets callers append the content as a C string without testing for null.
bool is_text(const xmlNode* n) {
  return (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content;
}

}  // namespace

Document parse(const std::string& text) {
  // libxml2 takes the length as an int, so a larger size must be refused before the cast below.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw ParseFailure("feed page too large to parse");
  init_libxml();
  xmlSetGenericErrorFunc(nullptr, &ignore_generic_error);
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
  // Owned here so that the context is released on the throwing paths too; freeing it does not free
  // the document, which is returned separately.
  const std::unique_ptr<htmlParserCtxt, ContextFree> context(htmlNewParserCtxt());
  if (!context) throw ParseFailure("feed page could not be parsed as HTML");
  Document doc(htmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                  options));
  if (!doc) throw ParseFailure("feed page could not be parsed as HTML");
  // The parser gives up midway on some pages (tags nested too deep, a text
  // node too large) and keeps only what it read so far; such a page is a
  // failed page, never a short one.
  if (context->disableSAX != 0) throw ParseFailure("页面结构异常（嵌套过深或内容过大），无法完整读取");
  return doc;
}

// A single wanted word matches any one class word. Several words must equal the whole class list,
// in order, with white space normalised: "a b" matches " a  b " (pos goes 1, 2, 3) but neither "b
// a" nor "a b c". An empty `wanted` never matches.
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
        // This check also keeps pos within `wanted`, so the substr below cannot throw.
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

// The comparison is case-sensitive, and libxml2 lower-cases HTML names, so `want` must be lower
// case.
bool same_name(const xmlChar* name, const char* want) {
  return name && name[0] == static_cast<unsigned char>(want[0]) &&
         std::strcmp(reinterpret_cast<const char*>(name), want) == 0;
}

bool has_tag(const xmlNode* node, const char* tag) {
  return node->type == XML_ELEMENT_NODE && same_name(node->name, tag);
}

const xmlAttr* find_attr(const xmlNode* node, const char* name) {
  for (const xmlAttr* a = node->properties; a; a = a->next)
    if (same_name(a->name, name)) return a;
  return nullptr;
}

// The view points into the tree or into `scratch`, so it lasts only until the tree is freed or
// `scratch` is next changed.
std::string_view attr_value(const xmlAttr* attr, std::string& scratch) {
  const xmlNode* child = attr->children;
  if (!child) return {};
  if (!child->next && child->content) return reinterpret_cast<const char*>(child->content);
  scratch.clear();
  for (; child; child = child->next)
    if (child->content) scratch += reinterpret_cast<const char*>(child->content);
  return scratch;
}

bool element_matches(const xmlNode* node, const char* tag, std::string_view wanted, std::string& scratch) {
  // The tag test comes first because only element nodes may be asked for properties.
  if (!has_tag(node, tag)) return false;
  const xmlAttr* cls = find_attr(node, "class");
  return cls && class_matches(attr_value(cls, scratch), wanted);
}

// Passing false for `descend` skips the node's subtree. Without a next sibling it climbs until an
// ancestor has one, and reaching `root` ends the walk, so root's own siblings are never visited.
const xmlNode* next_in(const xmlNode* node, const xmlNode* root, bool descend) {
  if (descend && node->children && node->type == XML_ELEMENT_NODE) return node->children;
  while (node && node != root) {
    if (node->next) return node->next;
    node = node->parent;
  }
  return nullptr;
}

const xmlNode* first_descendant(const xmlNode* root, const char* tag, std::string_view wanted,
                                std::string& scratch) {
  for (const xmlNode* n = root->children; n; n = next_in(n, root))
    if (element_matches(n, tag, wanted, scratch)) return n;
  return nullptr;
}

const xmlNode* first_descendant(const xmlNode* root, const char* tag) {
  for (const xmlNode* n = root->children; n; n = next_in(n, root))
    if (has_tag(n, tag)) return n;
  return nullptr;
}

std::string text_of(const xmlNode* root) {
  std::string out;
  for (const xmlNode* n = root->children; n; n = next_in(n, root))
    if (is_text(n)) out += reinterpret_cast<const char*>(n->content);
  return out;
}

// Unlike text_of, "a<br>b" gives "a", a line feed and "b" rather than "ab".
std::string text_with_breaks(const xmlNode* root) {
  std::string out;
  for (const xmlNode* n = root->children; n; n = next_in(n, root)) {
    if (is_text(n)) {
      out += reinterpret_cast<const char*>(n->content);
    } else if (has_tag(n, "br")) {
      out += '\n';
    }
  }
  return out;
}

}  // namespace tessaly::html
