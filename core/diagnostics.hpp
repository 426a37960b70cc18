// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the library's rare diagnostic lines go: error traces and the reasons
// of failures that the status log words for the user. Library code never
// writes to std::cout itself. Each front end installs its sink: the window
// writes the lines to standard output, the terminal command (which keeps
// standard output for the names of written files) to stderr with its status
// lines. Without a sink (tests, tools) they go to standard output.
#include <functional>
#include <string_view>

namespace tessaly {

using DiagnosticSink = std::function<void(std::string_view line)>;

// Hands one line (without its newline) to the current sink. Safe from any
// thread; lines never interleave.
void diagnostic(std::string_view line);

// Writes the line and a newline to standard output at once.
void write_diagnostic_to_stdout(std::string_view line);

// Installs `sink` for its lifetime (an empty one means standard output) and
// puts the previous sink back when it ends. Install before starting workers.
class ScopedDiagnosticSink {
 public:
  explicit ScopedDiagnosticSink(DiagnosticSink sink);
  ~ScopedDiagnosticSink();
  ScopedDiagnosticSink(const ScopedDiagnosticSink&) = delete;
  ScopedDiagnosticSink& operator=(const ScopedDiagnosticSink&) = delete;

 private:
  DiagnosticSink previous_;
};

}  // namespace tessaly
