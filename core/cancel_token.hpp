// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A cancellation token shared between the code that runs a long task (the
// QR polling loop, the harvest) and the code that may stop it (logout, the
// window closing, Ctrl+C in the archive command). Copies share one state.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tessaly {

class CancelToken {
 public:
  CancelToken() : state_(std::make_shared<State>()) {}

  // Safe from any thread; wakes every sleep_for at once.
  void cancel() const {
    {
      std::lock_guard lock(state_->mutex);
      state_->flag.store(true);
    }
    state_->wake.notify_all();
  }

  bool cancelled() const { return state_->flag.load(); }

  // The flag itself, for http_get's cancel field. Valid while a copy of the
  // token lives.
  const std::atomic<bool>* flag() const { return &state_->flag; }

  // Waits `duration` unless cancelled first. Returns true when the whole
  // wait passed, false when the token was (or became) cancelled.
  template <class Rep, class Period>
  bool sleep_for(const std::chrono::duration<Rep, Period>& duration) const {
    std::unique_lock lock(state_->mutex);
    return !state_->wake.wait_for(lock, duration, [&] { return state_->flag.load(); });
  }

  // Waits until `deadline`, a cancellation or `ready()` (checked whenever
  // notify() wakes the wait). Returns false when cancelled.
  template <class Clock, class Duration, class Ready>
  bool wait_until(const std::chrono::time_point<Clock, Duration>& deadline, Ready ready) const {
    std::unique_lock lock(state_->mutex);
    state_->wake.wait_until(lock, deadline, [&] { return state_->flag.load() || ready(); });
    return !state_->flag.load();
  }

  // Wakes every wait_until to look at its condition again; set what the
  // condition reads before calling this. Safe from any thread.
  void notify() const {
    { std::lock_guard lock(state_->mutex); }
    state_->wake.notify_all();
  }

 private:
  struct State {
    std::atomic<bool> flag{false};
    std::mutex mutex;
    std::condition_variable wake;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tessaly
