// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/markup_text.hpp"

#include <cctype>
#include <string_view>

#include "core/utf8.hpp"
#include "parsing/html_tree.hpp"

namespace tessaly {

namespace {

// "e100" out of an emoticon address (".../qzone/em/e100.gif"); empty when it
// is not one.
std::string emoticon_code(std::string_view src) {
  // The last "/em/" counts, and the code runs up to the first character that is no ASCII letter or
  // digit: ".../em/e100.gif" gives "e100".
  const auto at = src.rfind("/em/");
  if (at == std::string_view::npos) return {};
  std::string code;
  for (char c : src.substr(at + 4)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) break;
    code += c;
  }
  return code;
}

// Returns an owned copy, because the view from attr_value may point into scratch, which ends with
// this function.
std::string attribute(const xmlNode* node, const char* name) {
  std::string scratch;
  const xmlAttr* attr = html::find_attr(node, name);
  return attr ? std::string(html::attr_value(attr, scratch)) : std::string();
}

// An image without an emoticon code is a plain picture; its title and alt are not looked at then.
std::string picture_text(const xmlNode* img) {
  const std::string code = emoticon_code(attribute(img, "src"));
  if (code.empty()) return "[图片]";
  for (const char* name : {"title", "alt"}) {
    const std::string label = clean_text(attribute(img, name));
    // The label goes between square brackets on one line, so brackets or a line break inside it
    // would blur where it ends. The limit is in bytes: 30 bytes hold ten Chinese characters of
    // three bytes each. A refused title still leaves alt to be tried, then the code.
    if (!label.empty() && label.size() <= 30 && label.find_first_of("[]\n") == std::string::npos)
      return "[" + label + "]";
  }
  return "[表情" + code + "]";
}

// The text inside these elements is not message content, so tree_text steps over them with all
// their children.
bool skipped_element(const xmlNode* n) {
  return html::has_tag(n, "script") || html::has_tag(n, "style") || html::has_tag(n, "head");
}

// Walks the tree with next_in rather than by recursion, so deep nesting costs no call stack here.
// Node types without a branch, such as comments, add nothing.
std::string tree_text(const xmlNode* root) {
  std::string out;
  for (const xmlNode* n = root->children; n;) {
    if (n->type == XML_ELEMENT_NODE && skipped_element(n)) {
      n = html::next_in(n, root, false);
      continue;
    }
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
      out += reinterpret_cast<const char*>(n->content);
    else if (html::has_tag(n, "br"))
      out += '\n';
    else if (html::has_tag(n, "img"))
      out += picture_text(n);
    n = html::next_in(n, root);
  }
  return out;
}

// Markup the HTML parser refused (nesting too deep): every tag dropped.
std::string without_tags(const std::string& html) {
  // Works byte by byte: "a<b>c</b>" gives "ac". After a '<' that no '>' closes, the rest is
  // dropped; entities stay as written.
  std::string out;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<')
      in_tag = true;
    else if (c == '>')
      in_tag = false;
    else if (!in_tag)
      out += c;
  }
  return out;
}

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
  // Needs at <= text.size(), or the unsigned subtraction wraps. The word must be given in lower
  // case, since only the text is lowered.
  if (text.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(text[at + k])) != word[k]) return false;
  return true;
}

// A UBB tag at a '[': how many bytes it takes and what stands for it; a
// length of 0 when it is no tag (the '[' is text).
struct UbbTag {
  std::size_t length = 0;
  std::string replacement;
};

UbbTag ubb_tag_at(std::string_view ubb, std::size_t at) {
  if (starts_with_nocase(ubb, at, "[em]")) {
    const auto close = ubb.find("[/em]", at);
    // For "[em]e100[/em]" at index 0 the close is at 8, the code is the 4 bytes from index 4, and
    // the tag takes 8 + 5 = 13 bytes.
    const std::string_view code = close == std::string_view::npos ? "" : ubb.substr(at + 4, close - at - 4);
    // A code that is empty, longer than 10 bytes or without a leading e makes this no tag, and the
    // characters stay visible.
    if (!code.empty() && code.size() <= 10 && (code[0] == 'e' || code[0] == 'E'))
      return {close + 5 - at, "[表情" + std::string(code) + "]"};
  }
  if (starts_with_nocase(ubb, at, "[img]")) {
    const auto close = ubb.find("[/img]", at);
    if (close != std::string_view::npos) return {close + 6 - at, "[图片]"};
  }
  static constexpr std::string_view names[] = {"url", "b", "i", "u", "color", "size", "font", "ft", "quote"};
  // Skips the '/' of a closing tag, so "[/url]" is matched by the same names. The result is at
  // most ubb.size(), as starts_with_nocase requires.
  const std::size_t name_at = at + 1 + (at + 1 < ubb.size() && ubb[at + 1] == '/');
  for (const std::string_view name : names) {
    if (!starts_with_nocase(ubb, name_at, name)) continue;
    const std::size_t after = name_at + name.size();
    // A name must end at ']' or '=', so "[bold]" is not taken for "[b".
    if (after >= ubb.size() || (ubb[after] != ']' && ubb[after] != '=')) continue;
    const auto close = ubb.find(']', after);
    // The replacement is empty, so only the tag goes and what it encloses stays: "[b]hi[/b]"
    // becomes "hi". A ']' more than 300 bytes away does not count as the end of this tag.
    if (close != std::string_view::npos && close - at <= 300) return {close + 1 - at, {}};
  }
  return {};
}

}  // namespace

std::string harmless_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    bool valid = false;
    const std::size_t len = utf8::decode(text, i, cp, valid);
    if (!valid) {
      // Each invalid sequence becomes a replacement mark, while a valid but unwanted character
      // falls through both branches and vanishes. A lone '\r' goes that way, so "a\rb" becomes
      // "ab".
      out += utf8::replacement_bytes;
    } else if (cp == '\n' || cp == '\t' ||
               (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) && !(cp >= 0x202A && cp <= 0x202E) &&
                !(cp >= 0x2066 && cp <= 0x2069))) {
      out.append(text, i, len);
    }
    i += len;
  }
  return out;
}

std::string clean_text(const std::string& text) {
  // Filtering comes before trimming, so that a control character at an end cannot shield the
  // spaces behind it.
  const std::string out = harmless_text(text);
  const auto first = out.find_first_not_of(" \n\t");
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of(" \n\t");
  return out.substr(first, last - first + 1);
}

std::string markup_text(const std::string& html) {
  // Without '<' or '&' there is neither a tag nor an entity to decode, so the parser is not
  // needed.
  if (html.find('<') == std::string::npos && html.find('&') == std::string::npos) return clean_text(html);
  try {
    // The div puts loose text and several top-level elements under one element. doc owns the tree
    // and must live until tree_text has returned.
    const html::Document doc = html::parse("<div>" + html + "</div>");
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    return clean_text(root ? tree_text(root) : std::string());
  } catch (const html::ParseFailure&) {
    return clean_text(without_tags(html));
  }
}

std::string ubb_text(const std::string& ubb) {
  std::string text;
  text.reserve(ubb.size());
  for (std::size_t i = 0; i < ubb.size();) {
    if (ubb[i] != '[') {
      text += ubb[i++];
      continue;
    }
    const UbbTag tag = ubb_tag_at(ubb, i);
    // Only the '[' is copied, and scanning resumes right behind it, so a real tag further on is
    // still found.
    if (tag.length == 0) {
      text += ubb[i++];
      continue;
    }
    text += tag.replacement;
    i += tag.length;
  }
  return clean_text(text);
}

}  // namespace tessaly
