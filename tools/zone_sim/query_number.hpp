// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A query parameter of a simulated request as a whole number.
#include <exception>
#include <string>

#include <httplib.h>

namespace tessaly::sim {

// `fallback` when the parameter is absent, `malformed` when it is not a number.
inline long long query_number(const httplib::Request& req, const char* name, long long fallback,
                              long long malformed) {
  if (!req.has_param(name)) return fallback;
  try {
    return std::stoll(req.get_param_value(name));
  } catch (const std::exception&) {
    return malformed;
  }
}

}  // namespace tessaly::sim
