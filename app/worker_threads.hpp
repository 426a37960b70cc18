#pragma once
// Owner of the window's background threads. Every network call the window
// makes runs on one of these; results go back to the GUI thread through
// queued invocations. The owner stops and joins them all before it goes away,
// so a worker never reports to a destroyed object.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tessaly {

class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads();

  // Starts `work` on a new thread. Its token is stopped through the returned
  // source, by stop_all_and_join() and at destruction. Threads that have
  // finished are reaped here.
  std::stop_source spawn(std::function<void(std::stop_token)> work);

  // Asks every thread to stop and waits for all of them.
  void stop_all_and_join();

  // Threads started and not yet finished.
  int running() const;

 private:
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_locked();

  mutable std::mutex mutex_;
  std::list<Worker> workers_;
};

// Turns a stop token into the flag the HTTP client watches, for the lifetime
// of this object.
class CancelFlag {
 public:
  explicit CancelFlag(std::stop_token token)
      : callback_(std::move(token), Setter{&flag_}) {}
  const std::atomic<bool>* get() const { return &flag_; }
  bool cancelled() const { return flag_.load(); }

 private:
  struct Setter {
    std::atomic<bool>* flag;
    void operator()() const { flag->store(true); }
  };
  std::atomic<bool> flag_{false};
  std::stop_callback<Setter> callback_;
};

}  // namespace tessaly
