// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// stderr of tessaly-archive: status lines, the QR drawing and the progress
// line share it. On a terminal the progress is one line rewritten in place
// with "\r"; a status line that arrives meanwhile clears it, is printed on its
// own line, and the progress line is drawn again below it. Elsewhere (a pipe,
// a file) every progress update is a plain line of its own. Safe from any thread.
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "core/status_log.hpp"

namespace tessaly::archive {

class Console {
 public:
  Console(std::ostream& err, bool is_terminal) : err_(err), is_terminal_(is_terminal) {}

  bool is_terminal() const { return is_terminal_; }

  // A whole line (the newline is added).
  void line(std::string_view text);
  // Text that already ends in newlines, e.g. the QR drawing.
  void block(std::string_view text);
  // Replaces the progress line (terminal) or prints it as a line (otherwise).
  void progress(std::string_view text);
  // Ends the progress line so that later output starts on a fresh line.
  void end_progress();

  // A StatusLog sink printing "[{now}] - [{type}] {message}" as one line.
  StatusLog::Sink status_sink();

 private:
  void clear_progress_locked();
  void redraw_progress_locked();

  std::mutex mutex_;
  std::ostream& err_;
  bool is_terminal_;
  std::string progress_;  // shown progress text (terminal only), empty when none
};

}  // namespace tessaly::archive
