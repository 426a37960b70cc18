// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/blog_html.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include "parsing/html_tree.hpp"
#include "parsing/markup_text.hpp"

namespace tessaly {

namespace {

// Rebuilds a blog body as new HTML instead of editing the old one: only listed elements and
// attributes are written. sanitize_blog_html parses the body, and a Writer walks the tree depth
// first, appending to one output string and collecting the picture addresses it meets. Text and
// attribute values are escaped on the way out. If the parser fails, the body is reduced to a
// single paragraph of escaped text. An element in neither list loses its tags but keeps its
// content.
constexpr std::string_view kKeptElements[] = {
    "a",     "b",     "big", "blockquote", "br",   "caption", "center", "code", "dd",
    "del",   "div",   "dl",  "dt",         "em",   "font",    "h1",     "h2",   "h3",
    "h4",    "h5",    "h6",  "hr",         "i",    "img",     "ins",    "li",   "ol",
    "p",     "pre",   "s",   "small",      "span", "strike",  "strong", "sub",  "sup",
    "table", "tbody", "td",  "tfoot",      "th",   "thead",   "tr",     "u",    "ul"};

// Dropped with everything inside them.
constexpr std::string_view kDroppedElements[] = {
    "applet", "audio", "base", "button",   "canvas",   "embed",    "frame",  "frameset", "head",
    "iframe", "input", "link", "math",     "meta",     "noscript", "object", "script",   "select",
    "source", "style", "svg",  "template", "textarea", "title",    "track",  "video",    "param"};

constexpr std::string_view kPlainAttributes[] = {"title",  "align", "colspan", "rowspan", "width",
                                                 "height", "color", "size",    "face",    "alt"};

constexpr std::string_view kVoidElements[] = {"br", "hr", "img"};

bool in(std::string_view name, const auto& list) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// UTF-8 bytes can be in a plain char.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The address with white space and controls taken out, as a browser reads it.
std::string compact_address(std::string_view value) {
  std::string out;
  for (const char c : value)
    if (static_cast<unsigned char>(c) > 0x20) out += c;
  return out;
}

bool is_web_address(std::string_view address) {
  const std::string l = lower(address.substr(0, 8));
  return l.starts_with("http://") || l.starts_with("https://");
}

bool safe_link(std::string_view address) {
  return is_web_address(address) || lower(address.substr(0, 7)) == "mailto:" ||
         (address.starts_with("#") && address.size() > 1);
}

// A style that can load nothing and run nothing; else empty.
bool safe_style(std::string_view style) {
  // Compacting and lowering come before the search, so "URL (" is found as "url(". The backslash
  // and comment entries bar spellings that would split or disguise a listed word.
  const std::string l = lower(compact_address(style));
  for (const char* bad : {"url(", "expression", "@import", "javascript:", "behavior", "binding", "image-set",
                          "\\", "src(", "&#", "/*"})
    if (l.find(bad) != std::string::npos) return false;
  return true;
}

class Writer {
 public:
  explicit Writer(const LocalPicture& local) : local_(local) {}

  // Writes what is below the node but not the node itself, so the root element's own tag stays out
  // of the result.
  void children(const xmlNode* node) {
    for (const xmlNode* child = node->children; child; child = child->next) this->node(child);
  }

  SafeBlogHtml take() { return {std::move(out_), std::move(pictures_)}; }

 private:
  void node(const xmlNode* n) {
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
      // The parser has already decoded entities, so an escaped bracket in the body arrives as a
      // real one and must be escaped again.
      out_ += escape_html(harmless_text(reinterpret_cast<const char*>(n->content)));
      return;
    }
    if (n->type != XML_ELEMENT_NODE || !n->name) return;
    const std::string name = lower(reinterpret_cast<const char*>(n->name));
    // This test has to come before the unwrapping below, which would otherwise write the inside of
    // a script or style out as text.
    if (in(name, kDroppedElements)) return;
    if (!in(name, kKeptElements)) return children(n);
    if (name == "img") return picture(n);
    out_ += "<" + name;
    attributes(n, name);
    out_ += ">";
    if (in(name, kVoidElements)) return;
    children(n);
    out_ += "</" + name + ">";
  }

  std::string attribute(const xmlNode* n, const char* name) {
    std::string scratch;
    const xmlAttr* attr = html::find_attr(n, name);
    return attr ? std::string(html::attr_value(attr, scratch)) : std::string();
  }

  // Callers pass the value unescaped, as escaping it twice would show entities to the reader. The
  // name is written as it is, so it must come from a fixed list.
  void write_attribute(const std::string& name, const std::string& value) {
    out_ += " " + name + "=\"" + escape_html(value) + "\"";
  }

  void attributes(const xmlNode* n, const std::string& element) {
    for (const xmlAttr* a = n->properties; a; a = a->next) {
      if (!a->name) continue;
      const std::string name = lower(reinterpret_cast<const char*>(a->name));
      std::string scratch;
      const std::string value(html::attr_value(a, scratch));
      if (in(name, kPlainAttributes) && name != "alt") {
        write_attribute(name, clean_text(value));
      } else if (name == "style" && safe_style(value)) {
        write_attribute(name, clean_text(value));
      } else if (name == "href" && element == "a" && safe_link(compact_address(value))) {
        // Writes the same compacted form that safe_link tested, not the original spelling.
        write_attribute(name, compact_address(value));
        out_ += " rel=\"noopener noreferrer\"";
      }
    }
  }

  void picture(const xmlNode* n) {
    const std::string src = compact_address(attribute(n, "src"));
    const std::string alt = clean_text(attribute(n, "alt"));
    if (!is_web_address(src)) return;
    // Recorded before the local copy is looked up, so the list also names pictures that are
    // missing on disk. Each address is listed once, in the order of first appearance.
    if (seen_.insert(src).second) pictures_.push_back(src);
    const std::string local = local_ ? local_(src) : std::string();
    if (local.empty()) {
      out_ += "<span class=\"missing-picture\">[图片]</span>";
      return;
    }
    out_ += "<img";
    write_attribute("src", local);
    if (!alt.empty()) write_attribute("alt", alt);
    // Only plain digits of at most seven places pass: "640" is kept, "100%" and "50px" are not.
    for (const char* size : {"width", "height"})
      if (const std::string v = attribute(n, size);
          !v.empty() && v.size() < 8 &&
          std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        write_attribute(size, v);
    out_ += ">";
  }

  const LocalPicture& local_;
  std::string out_;
  std::vector<std::string> pictures_;
  std::set<std::string> seen_;
};

// A body the parser gave up on: its text, tags dropped, escaped.
std::string escaped_text(const std::string& body) {
  std::string text;
  bool in_tag = false;
  for (const char c : body) {
    if (c == '<')
      in_tag = true;
    else if (c == '>')
      in_tag = false;
    else if (!in_tag)
      text += c;
  }
  std::string out = "<p>";
  // Line breaks are replaced after the escaping, since a br tag put in earlier would be escaped
  // itself.
  for (const char c : escape_html(clean_text(text)))
    out += c == '\n' ? std::string("<br>") : std::string(1, c);
  return out + "</p>";
}

}  // namespace

// One pass over the bytes, so the ampersands it writes are not escaped again. Both quote
// characters are covered, which lets the result stand inside a quoted attribute value; UTF-8 bytes
// pass through unchanged.
std::string escape_html(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

SafeBlogHtml sanitize_blog_html(const std::string& body, const LocalPicture& local_picture) {
  if (body.empty()) return {};
  try {
    // The div gives loose text and sibling elements one common parent. The nodes belong to `doc`,
    // so it has to live until the writer is done.
    const html::Document doc = html::parse("<div>" + body + "</div>");
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    Writer writer(local_picture);
    if (root) writer.children(root);
    return writer.take();
  } catch (const html::ParseFailure&) {
    return {escaped_text(body), {}};
  }
}

}  // namespace tessaly
