#pragma once
// Standard Base64 (RFC 4648, "+/" alphabet, "=" padding) back to bytes.
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::archive {

// Returns nothing for text that is not padded standard Base64. White space
// (line breaks) between groups is ignored.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tessaly::archive
