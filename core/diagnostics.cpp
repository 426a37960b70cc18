// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/diagnostics.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace tessaly {

namespace {

// Sends each line to one process-wide sink, or to standard output when none is set. One mutex
// guards the sink and stays locked while it runs, so a sink must not call diagnostic itself.
std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

DiagnosticSink& current_sink() {
  static DiagnosticSink sink;
  return sink;
}

}  // namespace

void write_diagnostic_to_stdout(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void diagnostic(std::string_view line) {
  const std::lock_guard lock(sink_mutex());
  if (current_sink()) {
    current_sink()(line);
  } else {
    write_diagnostic_to_stdout(line);
  }
}

ScopedDiagnosticSink::ScopedDiagnosticSink(DiagnosticSink sink) {
  const std::lock_guard lock(sink_mutex());
  previous_ = std::exchange(current_sink(), std::move(sink));
}

// Scopes must end in reverse order of creation, or an older sink would replace a newer one.
ScopedDiagnosticSink::~ScopedDiagnosticSink() {
  const std::lock_guard lock(sink_mutex());
  current_sink() = std::move(previous_);
}

}  // namespace tessaly
