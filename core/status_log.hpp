// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The status log: one line that always shows the latest entry, coloured by its
// level, plus an optional debug file. This is the Qt-free half; the window
// registers a sink that puts each entry on its status line.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.hpp"

namespace tessaly {

struct LogEntry {
  std::string time;     // "%Y-%m-%d %H:%M:%S"
  std::string type;     // the level word as given
  std::string message;  // the message text
  std::string line;     // "[{time}] - [{type}] {message}"
  std::string color;    // "green", "red", "yellow" or "blue"
};

// "SUCCESS" -> green, "ERROR" -> red, "DEBUG" -> yellow, anything else -> blue.
std::string level_color(std::string_view type);

class StatusLog {
 public:
  struct Options {
    bool is_debug = false;
    std::filesystem::path debug_file = "log.txt";
    Clock clock = &local_now;
  };
  using Sink = std::function<void(const LogEntry&)>;

  StatusLog();
  explicit StatusLog(Options options);

  // Safe from any thread. Sinks are called on the calling thread, in order.
  void log(std::string_view message, std::string_view type = "INFO");

  // Returns an id for remove_sink.
  int add_sink(Sink sink);
  void remove_sink(int id);

  LogEntry last() const;
  // True once an append to the debug file has failed; the status line is
  // still updated in that case.
  bool debug_file_failed() const;

 private:
  Options options_;
  mutable std::mutex mutex_;
  std::vector<std::pair<int, Sink>> sinks_;
  int next_sink_id_ = 1;
  LogEntry last_;
  bool debug_file_failed_ = false;
};

}  // namespace tessaly
