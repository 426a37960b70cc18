// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The feeds answer -> one HTML text.
//
// The service answers a feeds request with a script-style wrapper in which
// every feed item carries its HTML as an escaped JavaScript string.
// process_old_html cuts that HTML out in one piece and undoes the escaping.
//
// All texts are UTF-8. Wherever a position or a length is counted here it
// counts code points, not bytes.
#include <string>

namespace tessaly {

// The text that begins just after the first occurrence of `start` and ends 37
// code points before the end of `text`. `end` does not bound the cut: the
// service's payload ends with a fixed trailer of that length. When `start`
// does not occur, the cut begins at code point 5 (the not-found position -1
// plus the length of the usual marker "html:'"). When the start lies at or
// beyond the end point, the result is empty.
std::string extract_string_between(const std::string& text, const std::string& start, const std::string& end);

// Every run of white space becomes one plain space. White space is exactly
// these 29 code points: U+0009..U+000D, U+001C..U+001F, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
std::string replace_multiple_spaces(const std::string& text);

// The payload extraction, in this order:
//  1. every "\xHH" (lower-case x, two hex digits of either case) becomes the
//     code point HH; the result is not scanned again;
//  2. extract_string_between(text, "html:'", "',opuin");
//  3. replace_multiple_spaces;
//  4. the remaining JavaScript string escapes are decoded: \n \r \t \b \f \v
//     to those characters, \uXXXX to its character (surrogate pairs joined,
//     a lone surrogate becomes U+FFFD), any other backslash and character to
//     that character, a backslash at the very end is dropped. A backslash that
//     step 1 produced (from \x5C) is a plain character, not an escape.
// Malformed UTF-8 in `body` is read as U+FFFD, one per bad byte.
//
// Because white space is collapsed before step 4, a raw line break in the
// answer becomes a space while an escaped one (\n) survives as '\n'.
std::string process_old_html(const std::string& body);

}  // namespace tessaly
