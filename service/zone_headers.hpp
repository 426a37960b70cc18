// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small pieces every conversation with the zone service needs: the
// browser-like header set, the two 31-bit string hashes the service expects
// as query parameters, the account number read from the `uin` cookie, and
// the cookie map of a response. None of them keeps state.
#include <cstdint>
#include <string>

#include "core/settings.hpp"
#include "service/http_client.hpp"

namespace tessaly {

// The browser header set, in the order the program holds it. Names are lower
// case; the first is a plain header named "authority" whose value is the
// profile host's host name. Sent with the VIP info request, every feeds
// request and the quotation request, and with no other request.
KeyValues headers(const Endpoints& endpoints);

// g_tk token of the `p_skey` cookie value: t = 5381, then t = t * 33 + code
// point for every code point; the low 31 bits.
std::int64_t bkn(const std::string& text);

// ptqrtoken token of the `qrsig` cookie value: the same loop from 0.
std::int64_t ptqrToken(const std::string& text);

// The account number of a `uin` cookie value: every "o" together with the
// zeros right after it is removed ("o0012345678" -> "12345678").
std::string normalize_uin(const std::string& uin_cookie);

// True for a non-empty text of ASCII digits only. A normalised uin becomes a
// directory and file name, so nothing else is accepted as an account number.
bool is_account_uin(const std::string& uin);

// The cookie map of one response: every cookie its own Set-Cookie headers
// set (after followed redirects, the final response's); a later one with the
// same name wins; one set already expired is left out.
inline const CookieMap& cookie_map(const HttpResponse& response) {
  return response.cookies;
}

}  // namespace tessaly
