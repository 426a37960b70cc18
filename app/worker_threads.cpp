/*
 * Runs each piece of work on its own jthread and keeps it in a list guarded by a mutex, with a
 * shared flag that the thread sets when its work returns. Finished threads are joined and erased
 * at the next spawn.
 */
#include "app/worker_threads.hpp"

namespace tessaly {

WorkerThreads::~WorkerThreads() { stop_all_and_join(); }

std::stop_source WorkerThreads::spawn(std::function<void(std::stop_token)> work) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  reap_locked();
  workers_.push_back(Worker{std::jthread([work = std::move(work), done](std::stop_token token) {
                              work(token);
                              done->store(true);
                            }),
                            done});
  return workers_.back().thread.get_stop_source();
}

void WorkerThreads::stop_all_and_join() {
  std::list<Worker> workers;
  {
    // The list is emptied under the lock but joined outside it, so a worker that calls running()
    // meanwhile cannot deadlock.
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  // All are asked first, so they wind down side by side.
  for (auto& w : workers) w.thread.request_stop();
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
