// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/status_log.hpp"

#include <cstdio>
#include <fstream>

namespace tessaly {

// Builds a timestamped entry for each message, appends it to a debug file if enabled, keeps it as
// the latest and passes it to the registered sinks. The mutex covers the file, the latest entry
// and the sink list, but not the sink calls.
std::string level_color(std::string_view type) {
  if (type == "SUCCESS") return "green";
  if (type == "ERROR") return "red";
  if (type == "DEBUG") return "yellow";
  return "blue";
}

StatusLog::StatusLog() : StatusLog(Options{}) {}

StatusLog::StatusLog(Options options) : options_(std::move(options)) {}

void StatusLog::log(std::string_view message, std::string_view type) {
  LogEntry entry;
  entry.time = format_datetime_seconds(options_.clock());
  entry.type = std::string(type);
  entry.message = std::string(message);
  entry.line = "[" + entry.time + "] - [" + entry.type + "] " + entry.message;
  entry.color = level_color(type);

  std::vector<Sink> sinks;
  {
    std::lock_guard lock(mutex_);
    if (options_.is_debug) {
      // A debug file that cannot be written never costs the status line: the
      // entry is still shown, and the failure is reported once on stderr.
      std::ofstream out(options_.debug_file, std::ios::app | std::ios::binary);
      // The level word is left out of the debug file. Opening the file anew for each entry means
      // the text is flushed when the stream closes at the end of this block.
      if (out) out << "[" << entry.time << "] - " << entry.message << "\n";
      if (!out && !debug_file_failed_) {
        debug_file_failed_ = true;
        std::fprintf(stderr, "tessaly: cannot append to the debug file %s\n",
                     options_.debug_file.string().c_str());
      }
    }
    last_ = entry;
    sinks.reserve(sinks_.size());
    // Copying the sinks lets them run unlocked, so a sink may call log or remove_sink without
    // deadlock. A sink removed meanwhile can still receive this entry.
    for (const auto& [id, sink] : sinks_) sinks.push_back(sink);
  }
  for (const auto& sink : sinks) sink(entry);
}

int StatusLog::add_sink(Sink sink) {
  std::lock_guard lock(mutex_);
  // Ids only count up, so an old id does not come to mean a newer sink.
  const int id = next_sink_id_++;
  sinks_.emplace_back(id, std::move(sink));
  return id;
}

void StatusLog::remove_sink(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(sinks_, [id](const auto& s) { return s.first == id; });
}

LogEntry StatusLog::last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

bool StatusLog::debug_file_failed() const {
  std::lock_guard lock(mutex_);
  return debug_file_failed_;
}

}  // namespace tessaly
