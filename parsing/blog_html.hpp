// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A blog's body made safe by an allow-list: only plain formatting elements
// and attributes survive; no script, no event attribute, no frame, form or
// embedded object, no address but http(s) and mailto links, no style that
// could load anything, and no picture but those `local_picture` maps to a
// file on disk. Any text of any shape or size is read (unclosed tags,
// nesting too deep, megabytes); what the HTML parser gives up on becomes
// escaped text.
#include <functional>
#include <string>
#include <vector>

namespace tessaly {

// The local address (relative to the page that shows the body) for a
// picture's remote address, or empty: the picture is left out.
using LocalPicture = std::function<std::string(const std::string& remote)>;

struct SafeBlogHtml {
  std::string html;
  std::vector<std::string> pictures;  // the http(s) pictures the body names, in order, each once
};

SafeBlogHtml sanitize_blog_html(const std::string& body, const LocalPicture& local_picture = {});

// Text safe inside HTML text and double-quoted attribute values.
std::string escape_html(const std::string& text);

}  // namespace tessaly
