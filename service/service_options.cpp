// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/service_options.hpp"

#include <cstdio>
#include <string>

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
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace tessaly
