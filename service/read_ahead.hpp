// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to the harvest: downloads pages 0..last in order on a thread of
// its own, one request at a time, keeping at most `depth` finished pages that
// have not been taken yet. The next request goes out as soon as the previous
// answer is in, whatever the page loop is doing. Retry notices raised on the
// download thread wait in a queue and are handed to the taking thread, so
// that every observer call stays on the harvest's thread.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "core/cancel_token.hpp"
#include "service/feed_fetch.hpp"

namespace tessaly::feed_fetch {

// One page's download, with what it cost and how it failed.
struct PageFetch {
  Fetched fetched;
  long long requests = 0;
  std::exception_ptr failure;
};

class ReadAhead {
 public:
  // `fetch` gets the page number and a reporter for its retry notices.
  using Fetch = std::function<PageFetch(long long page, const RetryReporter& report)>;

  ReadAhead(Fetch fetch, long long last, std::size_t depth, const CancelToken& cancel)
      : fetch_(std::move(fetch)), last_(last), depth_(depth), cancel_(cancel), thread_([this] { run(); }) {}

  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next page, in order; waits for it, passing on the retry notices
  // that arrive meanwhile.
  PageFetch take(const RetryReporter& report) {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return !ready_.empty() || !notices_.empty(); });
      while (!notices_.empty()) {
        const RetryNotice notice = std::move(notices_.front());
        notices_.pop_front();
        lock.unlock();
        if (report) report(notice);
        lock.lock();
      }
      if (!ready_.empty()) break;
    }
    PageFetch page = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return page;
  }

 private:
  void run() {
    const RetryReporter queue_notice = [this](const RetryNotice& notice) {
      {
        std::lock_guard lock(mutex_);
        notices_.push_back(notice);
      }
      changed_.notify_all();
    };
    for (long long i = 0; i <= last_; ++i) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || ready_.size() < depth_; });
        if (stopping_) return;
      }
      PageFetch page = fetch_(i, queue_notice);
      {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(page));
      }
      changed_.notify_all();
      if (cancel_.cancelled()) return;  // the page just handed over carries the cancellation
    }
  }

  Fetch fetch_;
  long long last_;
  std::size_t depth_;
  CancelToken cancel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PageFetch> ready_;
  std::deque<RetryNotice> notices_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessaly::feed_fetch
