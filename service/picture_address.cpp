// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/picture_address.hpp"

#include <cctype>
#include <optional>
#include <string_view>

namespace tessaly {

namespace {

bool is_size_letter(char c) {
  return c == 's' || c == 'm' || c == 'b' || c == 'o';
}

// Where the size letter stands in the address, if it has one (the last match
// counts, so a letter in a host or earlier segment does not).
std::optional<std::size_t> size_letter_at(const std::string& address) {
  constexpr std::string_view suffix = "&ek=1&kp=1";
  std::optional<std::size_t> best;
  for (std::size_t at = address.find(suffix); at != std::string::npos; at = address.find(suffix, at + 1))
    if (at >= 2 && address[at - 2] == '/' && is_size_letter(address[at - 1])) best = at - 1;
  for (std::size_t at = address.find("!/"); at != std::string::npos; at = address.find("!/", at + 1))
    if (at + 3 < address.size() && is_size_letter(address[at + 2]) && address[at + 3] == '/')
      if (!best || at + 2 > *best) best = at + 2;
  return best;
}

}  // namespace

std::vector<SizedAddress> size_candidates(const std::string& address) {
  const auto at = size_letter_at(address);
  if (!at) return {{"", address}};
  std::vector<SizedAddress> out;
  for (const char size : {'o', 'b'}) {
    if (address[*at] == size) break;  // the address given is already this size or larger
    std::string url = address;
    url[*at] = size;
    out.push_back({std::string(1, size), std::move(url)});
  }
  out.push_back({std::string(1, address[*at]), address});
  return out;
}

bool is_web_address(const std::string& address) {
  std::string scheme;
  for (const char c : address.substr(0, 8))
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
}

}  // namespace tessaly
