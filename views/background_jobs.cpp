// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/background_jobs.hpp"

#include <QMetaObject>

namespace tessaly {

// Runs each job on its own thread and keeps it in jobs_ until it is joined, either by a later
// start() once it has ended or by stop_all_and_join(). mutex_ guards that list; the stop and done
// flags are atomics shared with the handles and threads, so they are read without it.
void BackgroundJobs::Handle::stop() const {
  // exchange() lets one caller through, so wake runs once even when two threads stop the same job.
  if (!stopper_ || stopper_->stopped.exchange(true)) return;
  stopper_->token.cancel();
  if (stopper_->wake) stopper_->wake();
}

bool BackgroundJobs::Handle::stop_requested() const {
  return stopper_ && stopper_->stopped.load();
}

BackgroundJobs::BackgroundJobs() : home_(std::make_unique<QObject>()) {}

BackgroundJobs::~BackgroundJobs() {
  stop_all_and_join();
}

BackgroundJobs::Handle BackgroundJobs::start(std::function<void(const CancelToken&)> work,
                                             std::function<void()> wake) {
  auto stopper = std::make_shared<Handle::Stopper>();
  stopper->wake = std::move(wake);
  Handle handle(stopper);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  reap_locked();
  jobs_.push_back(Job{std::thread([work = std::move(work), token = stopper->token, done] {
                        work(token);
                        done->store(true);
                      }),
                      handle, done});
  return handle;
}

void BackgroundJobs::post(std::function<void()> fn) const {
  QMetaObject::invokeMethod(home_.get(), std::move(fn), Qt::QueuedConnection);
}

void BackgroundJobs::stop_all_and_join() {
  std::list<Job> jobs;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but joined without it, so a job that calls running() on its way out
    // cannot deadlock.
    jobs.swap(jobs_);
  }
  // All jobs are told to stop before the first join, so they wind down side by side.
  for (auto& job : jobs) job.handle.stop();
  for (auto& job : jobs) {
    if (job.thread.joinable()) job.thread.join();
  }
}

int BackgroundJobs::running() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& job : jobs_) n += job.done->load() ? 0 : 1;
  return n;
}

void BackgroundJobs::reap_locked() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->done->load()) {
      if (it->thread.joinable()) it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tessaly
