// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The thread that searches one archive for the window. It opens the archive
// for reading and keeps an ArchiveSearch there, so that the item texts are
// read once; every job runs on that thread and answers through a queued
// call. Jobs of one channel replace each other: a job still waiting when a
// newer one of its channel arrives is dropped, and an answer that is no
// longer the newest is not delivered.
#include <QObject>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace tessaly {

class ArchiveSearch;

class SearchWorker : public QObject {
  Q_OBJECT

 public:
  using Job = std::function<QVariant(ArchiveSearch&)>;
  using Answer = std::function<void(const QVariant& result, const QString& error)>;

  explicit SearchWorker(std::filesystem::path archive_file, QObject* parent = nullptr);
  ~SearchWorker() override;

  // Runs `job` on the worker; `answer` follows on this object's thread unless
  // a newer job of the same channel was posted meanwhile.
  void post(int channel, Job job, Answer answer);

 private:
  class Runner;
  std::filesystem::path file_;
  QThread thread_;
  Runner* runner_ = nullptr;  // lives on thread_
  std::map<int, std::shared_ptr<std::atomic<int>>> newest_;
};

}  // namespace tessaly
