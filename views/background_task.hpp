// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a piece of work on the global thread pool and calls `done` on the
// owner's thread once it has ended, unless the owner has been destroyed by
// then (views are rebuilt on every navigation; their work still runs to its
// end, it only reports to nobody).
//
// The work must not throw and must hold copies (or shared pointers) of what it
// reads. Objects it reaches by reference, such as the status log, must outlive
// the pool's tasks: whoever owns them waits with
// QThreadPool::globalInstance()->waitForDone() before destroying them.
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <memory>
#include <utility>

namespace tessaly {

template <typename Work, typename Done>
void run_in_background(QObject* owner, Work work, Done done) {
  auto promise = std::make_shared<QPromise<void>>();
  auto* watcher = new QFutureWatcher<void>(owner);
  QObject::connect(watcher, &QFutureWatcher<void>::finished, owner,
                   [watcher, done = std::move(done)]() mutable {
                     done();
                     watcher->deleteLater();
                   });
  watcher->setFuture(promise->future());
  QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
    promise->start();
    work();
    promise->finish();
  });
}

}  // namespace tessaly
