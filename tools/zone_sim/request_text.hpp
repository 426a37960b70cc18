// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small text helpers of the simulator: request parts, GBK, tokens.
#include <cstddef>
#include <string>
#include <string_view>

#include "service/http_client.hpp"
#include "tools/zone_sim/random.hpp"

namespace tessaly::sim {

std::string lower(std::string s);
std::string url_decode(const std::string& text);
// "a=1&b=2" -> pairs, decoded, in order.
KeyValues split_query(const std::string& raw);
// A Cookie header -> pairs, in order.
KeyValues split_cookies(const std::string& header);
// The value of one cookie in a Cookie header, or "".
std::string cookie_value(const std::string& header, const std::string& name);
// Characters that GBK cannot hold become '?'.
std::string utf8_to_gbk(const std::string& text);
std::string hex_token(Random& random, std::size_t length);
std::string secret_token(Random& random, std::size_t length);

}  // namespace tessaly::sim
