// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/service_options.hpp"

#include <string>

#include "core/diagnostics.hpp"
#include "service/safe_text.hpp"

namespace tessaly {

void print_trace(const ServiceOptions& options, std::string_view where, std::string_view what) {
  std::string line = "Traceback: ";
  line += where;
  line += ": ";
  // A failure's text may quote what the service sent.
  line += printable_excerpt(what);
  if (options.trace) {
    options.trace(line);
  } else {
    diagnostic(line);
  }
}

}  // namespace tessaly
