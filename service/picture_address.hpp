// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picture addresses of the zone service carry their size as a letter in the
// path: s small, m medium (what the feed's pages give), b large, o original;
// either as "/<letter>&ek=1&kp=1" or as "!/<letter>/".
#include <string>
#include <vector>

namespace tessaly {

struct SizedAddress {
  std::string size;  // "o", "b", or the letter of the address as given ("" when it has none)
  std::string url;
};

// The addresses to try for a picture, best first: the original, the large
// size, then the address as given. An address without a size letter is only
// tried as given.
std::vector<SizedAddress> size_candidates(const std::string& address);

// True for an absolute http:// or https:// address (any case of the scheme).
bool is_web_address(const std::string& address);

}  // namespace tessaly
