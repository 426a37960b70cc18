// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/search_worker.hpp"

#include <QMetaObject>

#include "store/archive.hpp"
#include "store/search.hpp"

namespace tessaly {

// Owns the archive connection; touched only on the worker thread.
class SearchWorker::Runner : public QObject {
 public:
  explicit Runner(std::filesystem::path file) : file_(std::move(file)) {}

  // The first job opens the archive; an exception becomes the error text with an invalid result.
  QVariant run(const Job& job, QString& error) {
    try {
      if (!search_) {
        archive_ = std::make_unique<Archive>(file_, ArchiveAccess::read);
        search_ = std::make_unique<ArchiveSearch>(*archive_);
      }
      return job(*search_);
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
      // With search_ null again, the next job reopens the file. The search was built on the
      // archive, so it goes first.
      search_.reset();
      archive_.reset();
      return {};
    }
  }

 private:
  std::filesystem::path file_;
  std::unique_ptr<Archive> archive_;
  std::unique_ptr<ArchiveSearch> search_;
};

SearchWorker::SearchWorker(std::filesystem::path archive_file, QObject* parent)
    : QObject(parent), file_(std::move(archive_file)) {
  runner_ = new Runner(file_);
  runner_->moveToThread(&thread_);
  // The runner has no parent, as moveToThread() requires, so this connection is what deletes it
  // when the thread ends.
  connect(&thread_, &QThread::finished, runner_, &QObject::deleteLater);
  thread_.setObjectName(QStringLiteral("search"));
  thread_.start();
}

// Tickets start at 1, so -1 matches none. A job already running is not cut short: wait() blocks
// until it returns.
SearchWorker::~SearchWorker() {
  for (auto& [channel, newest] : newest_) newest->store(-1);  // nothing more is delivered
  thread_.quit();
  thread_.wait();
}

void SearchWorker::post(int channel, Job job, Answer answer) {
  auto& newest = newest_[channel];
  if (!newest) newest = std::make_shared<std::atomic<int>>(0);
  // A channel's first post gets ticket 1; the second moves the counter to 2, and ticket 1 no
  // longer matches.
  const int ticket = newest->fetch_add(1) + 1;
  // The lambdas share the counter itself, so the worker never reads the map newest_.
  auto latest = newest;
  QMetaObject::invokeMethod(
      runner_,
      [this, ticket, latest, job = std::move(job), answer = std::move(answer)] {
        if (latest->load() != ticket) return;  // a newer job of the channel waits behind this one
        QString error;
        QVariant result = runner_->run(job, error);
        QMetaObject::invokeMethod(
            this,
            [ticket, latest, answer, result = std::move(result), error] {
              // Checked again, as a newer post may have come while the job ran.
              if (latest->load() == ticket) answer(result, error);
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

}  // namespace tessaly
