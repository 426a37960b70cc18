// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/worker_threads.hpp"

namespace tessaly {

// Starts worker threads, stops them and joins them. spawn() lets the returned handle and the list
// entry share one Stopper, whose flag makes the first stop() the only one to cancel the token and
// then call the wake-up. A worker sets its done flag when its work returns; running() counts by it
// and the next spawn() reaps by it.
void WorkerThreads::Handle::stop() const {
  if (!stopper_ || stopper_->stopped.exchange(true)) return;
  stopper_->token.cancel();
  if (stopper_->wake) stopper_->wake();
}

bool WorkerThreads::Handle::stop_requested() const {
  return stopper_ && stopper_->stopped.load();
}

WorkerThreads::~WorkerThreads() {
  stop_all_and_join();
}

WorkerThreads::Handle WorkerThreads::spawn(std::function<void(const CancelToken&)> work,
                                           std::function<void()> wake) {
  auto stopper = std::make_shared<Handle::Stopper>();
  stopper->wake = std::move(wake);
  Handle handle(stopper);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  reap_locked();
  workers_.push_back(Worker{std::thread([work = std::move(work), token = stopper->token, done] {
                              work(token);
                              done->store(true);
                            }),
                            handle, done});
  return handle;
}

void WorkerThreads::stop_all_and_join() {
  // Joining happens outside the lock, so a worker that calls spawn() or running() before it ends
  // cannot deadlock with this wait.
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  // All are stopped before the first join, so they wind down side by side.
  for (auto& w : workers) w.handle.stop();
  for (auto& w : workers) {
    if (w.thread.joinable()) w.thread.join();
  }
}

int WorkerThreads::running() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& w : workers_) n += w.done->load() ? 0 : 1;
  return n;
}

// The caller holds mutex_. Setting `done` is the thread's last step, so join() here hardly waits.
void WorkerThreads::reap_locked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      if (it->thread.joinable()) it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tessaly
