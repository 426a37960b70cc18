// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_pictures.hpp"

#include "sync/picture_sync.hpp"

namespace tessaly {

WindowPictures::WindowPictures(QObject* parent) : QObject(parent) {}

QString WindowPictures::text() const {
  return QString::fromStdString(
      saved_pictures_line(static_cast<std::size_t>(done_), static_cast<std::size_t>(total_)));
}

CancelToken WindowPictures::arm() {
  // Reports still queued from an earlier run carry the old number and are dropped by on_progress()
  // and on_local().
  ++generation_;
  cancel_ = CancelToken();
  return cancel_;
}

void WindowPictures::begin(LocalHandler take_local, std::function<void()> on_end) {
  if (running_) return;
  running_ = true;
  resumable_ = false;
  cancel_requested_ = false;
  done_ = total_ = 0;
  local_handler_ = std::move(take_local);
  ended_ = std::move(on_end);
  emit changed();
}

void WindowPictures::cancel() {
  // Only a cancel during a running download is noted, because end() turns this flag into
  // resumable_.
  if (running_) cancel_requested_ = true;
  cancel_.cancel();
}

void WindowPictures::resume() {
  if (running_ || !resumable_) return;
  emit resumeRequested();
}

void WindowPictures::forget_resume() {
  if (!resumable_) return;
  resumable_ = false;
  emit changed();
}

void WindowPictures::stop() {
  // running_ and ended_ stay as they are: the worker still has to finish, and end() then calls
  // `on_end` as usual. With the cancel flag cleared, end() leaves nothing to resume.
  ++generation_;
  cancel_requested_ = false;
  resumable_ = false;
  cancel_.cancel();
}

void WindowPictures::on_progress(std::uint64_t generation, std::size_t done, std::size_t total) {
  if (generation != generation_ || !running_) return;
  done_ = static_cast<int>(done);
  total_ = static_cast<int>(total);
  emit changed();
}

void WindowPictures::on_local(std::uint64_t generation, LocalPictures& local) {
  if (generation == generation_ && local_handler_) local_handler_(local);
}

void WindowPictures::end() {
  if (!running_) return;
  running_ = false;
  // Only the cancel button leaves something to resume (not a logout).
  resumable_ = cancel_requested_;
  // Releases what the handler captured, and makes on_local() ignore anything that arrives after
  // the end.
  local_handler_ = nullptr;
  emit changed();
  // Moved out before the call, so that a callback that starts a new run through begin() can store
  // its own `on_end`.
  if (auto done = std::move(ended_)) done();
  emit ended();
}

}  // namespace tessaly
