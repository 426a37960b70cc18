// SPDX-License-Identifier: GPL-3.0-or-later
// The window's background jobs: results come back on the GUI thread, and a
// stopped job, a job replaced by a newer one of its series or a job whose
// receiver is gone touches nothing.
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "views/background_jobs.hpp"

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

// Holds jobs back until released (at most ten seconds, so that a failing
// test cannot hang the join).
class Gate {
 public:
  void wait() const { released_.wait_for(10s); }
  void release() { promise_.set_value(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> released_ = promise_.get_future().share();
};

// Waits until every job has ended, then delivers what they queued.
void drain(BackgroundJobs& jobs) {
  QTRY_COMPARE_WITH_TIMEOUT(jobs.running(), 0, 10000);
  QCoreApplication::processEvents();
}

}  // namespace

class BackgroundJobsTest : public QObject {
  Q_OBJECT

 private slots:
  void result_is_delivered_on_the_gui_thread() {
    BackgroundJobs jobs;
    QObject receiver;
    std::atomic<QThread*> worked_on{nullptr};
    QThread* delivered_on = nullptr;
    int result = 0;
    jobs.run(
        &receiver,
        [&](const CancelToken&) {
          worked_on = QThread::currentThread();
          return 42;
        },
        [&](int value) {
          delivered_on = QThread::currentThread();
          result = value;
        });
    QTRY_COMPARE_WITH_TIMEOUT(result, 42, 10000);
    QCOMPARE(delivered_on, QThread::currentThread());
    QVERIFY(worked_on.load() != QThread::currentThread());
  }

  void stale_result_of_a_series_is_dropped() {
    BackgroundJobs jobs;
    QObject receiver;
    JobSeries series;
    Gate gate;
    QStringList delivered;
    const auto take = [&](const QString& value) { delivered.append(value); };
    series.run(
        jobs, &receiver,
        [&](const CancelToken&) {
          gate.wait();
          return QStringLiteral("old");
        },
        take);
    series.run(
        jobs, &receiver, [](const CancelToken&) { return QStringLiteral("new"); }, take);
    gate.release();  // the old job ends after the new one was started
    drain(jobs);
    QCOMPARE(delivered, QStringList{QStringLiteral("new")});
  }

  void receiver_destroyed_while_the_job_runs() {
    BackgroundJobs jobs;
    auto receiver = std::make_unique<QObject>();
    Gate gate;
    std::atomic<bool> finished{false};
    bool delivered = false;
    jobs.run(
        receiver.get(),
        [&](const CancelToken&) {
          gate.wait();
          finished = true;
        },
        [&] { delivered = true; });
    receiver.reset();
    gate.release();
    drain(jobs);
    QVERIFY(finished.load());  // the work ran to its end
    QVERIFY(!delivered);       // and reported to nobody
  }

  void stopped_job_is_cancelled_and_dropped() {
    BackgroundJobs jobs;
    QObject receiver;
    bool delivered = false;
    BackgroundJobs::Handle handle = jobs.run(
        &receiver, [](const CancelToken& token) { return token.sleep_for(1h); },  // false once cancelled
        [&](bool) { delivered = true; });
    handle.stop();
    QVERIFY(handle.stop_requested());
    drain(jobs);
    QVERIFY(!delivered);
  }

  void stop_all_wakes_and_joins() {
    BackgroundJobs jobs;
    std::atomic<int> woke{0};
    // A job parked on its token and one parked on its own condition.
    jobs.start([&](const CancelToken& token) {
      token.sleep_for(1h);
      ++woke;
    });
    auto shared = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto handle = jobs.start(
        [&, shared](const CancelToken& token) {
          std::unique_lock lock(shared->first);
          shared->second.wait(lock, [&] { return token.cancelled(); });
          ++woke;
        },
        [shared] {
          std::lock_guard lock(shared->first);
          shared->second.notify_all();
        });
    QCOMPARE(jobs.running(), 2);
    handle.stop();
    QTRY_COMPARE_WITH_TIMEOUT(woke.load(), 1, 10000);
    jobs.stop_all_and_join();
    QCOMPARE(woke.load(), 2);
    QCOMPARE(jobs.running(), 0);
  }
};

QTEST_MAIN(BackgroundJobsTest)
#include "background_jobs_test.moc"
