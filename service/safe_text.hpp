// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Making text from the network harmless before a terminal, a log or the
// window's status line shows it: control characters and the codes that steer
// a terminal (escape sequences, clipboard writes, window titles, bidi
// overrides) are shown escaped, invalid UTF-8 becomes U+FFFD, secrets are
// blanked out, and one text is cut at a sound length with a note of how much
// was left out.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// The most of one service text that reaches a log line.
inline constexpr std::size_t kLoggedTextLimit = 2000;

// `text` with every control character escaped (\n, \t, \x1B, \u0085, ...),
// cut after `max_bytes` bytes of the escaped form at a character boundary,
// followed then by "…（另有 N 字节未显示）".
std::string printable_excerpt(std::string_view text, std::size_t max_bytes = kLoggedTextLimit);

// `text` with every occurrence of each non-empty secret replaced by "***".
std::string without_secrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace tessaly
