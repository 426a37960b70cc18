// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Owner of the window's background threads. Every network call the window
// makes runs on one of these; results go back to the GUI thread through
// queued invocations. The owner stops and joins them all before it goes away,
// so a worker never reports to a destroyed object.
//
// Stopping a worker cancels its CancelToken (which also abandons the HTTP
// request in flight) and runs the worker's own wake-up, if it gave one.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "core/cancel_token.hpp"

namespace tessaly {

class WorkerThreads {
 public:
  // Stops one worker; copies share the worker. Safe from any thread; a
  // second stop does nothing.
  class Handle {
   public:
    Handle() = default;
    void stop() const;
    bool stop_requested() const;

   private:
    friend class WorkerThreads;
    struct Stopper {
      CancelToken token;
      std::function<void()> wake;
      std::atomic<bool> stopped{false};
    };
    explicit Handle(std::shared_ptr<Stopper> stopper) : stopper_(std::move(stopper)) {}
    std::shared_ptr<Stopper> stopper_;
  };

  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads();

  // Starts `work` on a new thread with its own token. `wake`, when given, is
  // called once when the worker is stopped, after the token was cancelled
  // (a worker that waits on its own condition variable wakes up there).
  // Threads that have finished are reaped here.
  Handle spawn(std::function<void(const CancelToken&)> work, std::function<void()> wake = {});

  // Stops every worker and waits for all of them.
  void stop_all_and_join();

  // Threads started and not yet finished.
  int running() const;

 private:
  struct Worker {
    std::thread thread;
    Handle handle;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_locked();

  mutable std::mutex mutex_;
  std::list<Worker> workers_;
};

}  // namespace tessaly
