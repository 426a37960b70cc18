// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every request to the zone service needs to know besides the session:
// where the service is, how long to wait, and where error traces go.
#include <functional>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "service/timeouts.hpp"

namespace tessaly {

// The most feed items one harvest reads by default: far above any real
// space, and a bound on the time and memory a feed without end can take.
inline constexpr long long default_max_items = 100000;

struct ServiceOptions {
  Endpoints endpoints = default_endpoints();
  Timeouts timeouts = default_timeouts();
  // The debug switch: the harvest then logs each page's HTML at "DEBUG" and
  // the count search logs its failure.
  bool is_debug = false;
  // An extra CA file to trust (a test's own https server); empty: the
  // system's store only. Certificates are verified either way.
  std::string ca_file;
  // Where the error traces of failures go; unset: the diagnostic sink
  // (core/diagnostics.hpp). Never receives cookie values.
  std::function<void(std::string_view)> trace;
  // A harvest stops (with a WARNING, its progress kept) once it has read this
  // many items; the next run goes on from there.
  long long max_items = default_max_items;
};

// Writes one trace line through options.trace or the diagnostic sink.
void print_trace(const ServiceOptions& options, std::string_view where, std::string_view what);

}  // namespace tessaly
