#include "service/service_options.hpp"

#include <cstdio>
#include <string>

namespace tessaly {

void print_trace(const ServiceOptions& options, std::string_view where, std::string_view what) {
  std::string line = "Traceback: ";
  line += where;
  line += ": ";
  line += what;
  if (options.trace) {
    options.trace(line);
  } else {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace tessaly
