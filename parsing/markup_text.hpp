// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The service's message markup (a board message's htmlContent, or its
// ubbContent) as plain text that is safe to show anywhere: no element, no
// control character but the line break, each <br> a line break, each
// emoticon named ("[微笑]" from its title, else "[表情e100]"), each other
// picture "[图片]".
#include <string>

namespace tessaly {

// HTML markup as text.
std::string markup_text(const std::string& html);

// UBB markup ("[em]e100[/em]", "[img]…[/img]", "[url=…]…[/url]") as text.
std::string ubb_text(const std::string& ubb);

// `text` with invalid UTF-8 replaced and every control character but '\n'
// and '\t' dropped ("\r\n" becomes "\n"), bidi overrides included.
std::string harmless_text(const std::string& text);

// harmless_text with the white space at either end trimmed.
std::string clean_text(const std::string& text);

}  // namespace tessaly
