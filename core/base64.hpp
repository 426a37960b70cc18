// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Standard Base64 (RFC 4648, "+/" alphabet, "=" padding).
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// Bytes to padded standard Base64, without line breaks.
std::string base64_encode(std::string_view bytes);

// Returns nothing for text that is not padded standard Base64. White space
// (line breaks) between groups is ignored.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tessaly
