// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small part of libxml2 the feed parser needs: a lenient HTML parse and
// read-only walks over the tree (class matching, attributes, text).
#include <libxml/tree.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessaly::html {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocFree>;

// What parse throws when a text cannot be read as a whole.
struct ParseFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses `text` leniently (unclosed or stray tags tolerated, entities
// decoded, no network). Throws ParseFailure when nothing can be parsed, or
// when the parser gave up midway.
Document parse(const std::string& text);

// Class matching: a one-word value matches an element that has that word
// among its classes; a value with spaces matches when the element's classes,
// joined with single spaces in document order, equal it. Case-sensitive.
bool class_matches(std::string_view classes, std::string_view wanted);

bool same_name(const xmlChar* name, const char* want);
bool has_tag(const xmlNode* node, const char* tag);
const xmlAttr* find_attr(const xmlNode* node, const char* name);

// The value of an attribute; `scratch` holds it when it is split in pieces.
std::string_view attr_value(const xmlAttr* attr, std::string& scratch);

// An element with tag `tag` whose class attribute matches `wanted`.
bool element_matches(const xmlNode* node, const char* tag, std::string_view wanted, std::string& scratch);

// Next node after `node` in document order, not leaving the subtree of `root`.
// With `descend` false the children of `node` are skipped.
const xmlNode* next_in(const xmlNode* node, const xmlNode* root, bool descend = true);

// The first descendant of `root` in document order with that tag (and class).
const xmlNode* first_descendant(const xmlNode* root, const char* tag, std::string_view wanted,
                                std::string& scratch);
const xmlNode* first_descendant(const xmlNode* root, const char* tag);

// The concatenated text and CDATA nodes under `root`; comments are skipped.
std::string text_of(const xmlNode* root);

// text_of, with a '\n' for every <br> element.
std::string text_with_breaks(const xmlNode* root);

}  // namespace tessaly::html
