// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's one way to run work off the GUI thread. Every job runs on a
// thread of its own with its own CancelToken and reports back to the GUI
// thread through queued calls; the owner (the application controller, or a
// test) stops and joins every job before it goes away, so a job never
// reports to a destroyed object.
//
//   jobs.run(view, [file](const CancelToken&) { return read(file); },
//            [view](Result r) { view->show(r); });   // GUI thread, if view lives
//
// A job's result is dropped, touching nothing, when the job was stopped
// (logout, a new login page, the window closing, a newer job of a
// JobSeries) or its receiver was destroyed meanwhile (views are rebuilt on
// every navigation; their work runs to its end and reports to nobody).
// Jobs hold copies or shared pointers of what they read; whatever they reach
// by reference (the status log) must outlive the BackgroundJobs.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/cancel_token.hpp"

namespace tessaly {

class BackgroundJobs {
 public:
  // Stops one job; copies share the job. Safe from any thread; a second
  // stop does nothing.
  class Handle {
   public:
    Handle() = default;
    void stop() const;
    bool stop_requested() const;

   private:
    friend class BackgroundJobs;
    struct Stopper {
      CancelToken token;
      std::function<void()> wake;
      std::atomic<bool> stopped{false};
    };
    explicit Handle(std::shared_ptr<Stopper> stopper) : stopper_(std::move(stopper)) {}
    std::shared_ptr<Stopper> stopper_;
  };

  // Made on the GUI thread: results are delivered on the thread that made it.
  BackgroundJobs();
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;
  ~BackgroundJobs();

  // Starts `work` on a new thread. `wake`, when given, is called once when
  // the job is stopped, after its token was cancelled (a job that waits on
  // its own condition variable wakes up there). A job that reports more than
  // once (the harvest, the login loop) does so through post().
  Handle start(std::function<void(const CancelToken&)> work, std::function<void()> wake = {});

  // Starts `work(token)` on a new thread; once it returns, `done(result)`
  // (or `done()` for a job without a result) runs on the GUI thread unless
  // the job was stopped or `receiver` destroyed by then.
  template <class Work, class Done>
  Handle run(QObject* receiver, Work work, Done done);

  // Queues `fn` to the GUI thread; from any thread.
  void post(std::function<void()> fn) const;

  // Stops every job and waits for all of them.
  void stop_all_and_join();

  // Jobs started and not yet finished.
  int running() const;

 private:
  struct Job {
    std::thread thread;
    Handle handle;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_locked();

  std::unique_ptr<QObject> home_;  // lives on the GUI thread; queued calls go to it
  mutable std::mutex mutex_;
  std::list<Job> jobs_;
};

// A series of jobs of which only the newest may deliver (a search as the
// text is typed): starting one stops the one before, whose result is then
// dropped. GUI thread only.
class JobSeries {
 public:
  template <class Work, class Done>
  void run(BackgroundJobs& jobs, QObject* receiver, Work work, Done done) {
    newest_.stop();
    newest_ = jobs.run(receiver, std::move(work), std::move(done));
  }
  void stop() const { newest_.stop(); }

 private:
  BackgroundJobs::Handle newest_;
};

template <class Work, class Done>
BackgroundJobs::Handle BackgroundJobs::run(QObject* receiver, Work work, Done done) {
  // Read only on the GUI thread, where the receiver may be destroyed.
  QPointer<QObject> target(receiver);
  return start(
      [this, target, work = std::move(work), done = std::move(done)](const CancelToken& token) mutable {
        using Result = std::invoke_result_t<Work&, const CancelToken&>;
        if constexpr (std::is_void_v<Result>) {
          work(token);
          post([target, token, done]() mutable {
            if (target && !token.cancelled()) done();
          });
        } else {
          auto result = std::make_shared<Result>(work(token));
          post([target, token, result, done]() mutable {
            if (target && !token.cancelled()) done(std::move(*result));
          });
        }
      });
}

}  // namespace tessaly
