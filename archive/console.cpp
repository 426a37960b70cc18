// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/console.hpp"

namespace tessaly::archive {

// The caller must already hold mutex_, which is not recursive; the same goes for
// redraw_progress_locked().
void Console::clear_progress_locked() {
  if (is_terminal_ && !progress_.empty()) err_ << "\r\x1b[K";
}

void Console::redraw_progress_locked() {
  if (is_terminal_ && !progress_.empty()) err_ << progress_;
  // Flushes even when nothing is redrawn, so a status line shows at once.
  err_.flush();
}

void Console::line(std::string_view text) {
  std::lock_guard lock(mutex_);
  clear_progress_locked();
  err_ << text << '\n';
  redraw_progress_locked();
}

void Console::block(std::string_view text) {
  std::lock_guard lock(mutex_);
  clear_progress_locked();
  // No newline is added: text without a final one would share its row with the redrawn progress.
  err_ << text;
  redraw_progress_locked();
}

void Console::progress(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (is_terminal_) {
    err_ << "\r\x1b[K" << text;
    progress_ = text;
  } else {
    err_ << text << '\n';
  }
  err_.flush();
}

void Console::end_progress() {
  std::lock_guard lock(mutex_);
  if (is_terminal_ && !progress_.empty()) {
    err_ << '\n';
    progress_.clear();
  }
  err_.flush();
}

// The sink keeps a pointer to this console, so the console must outlive it.
StatusLog::Sink Console::status_sink() {
  return [this](const LogEntry& entry) { line(entry.line); };
}

}  // namespace tessaly::archive
