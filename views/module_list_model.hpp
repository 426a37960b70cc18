// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window's views of a content module (说说全文, 留言板) share: the
// list is read from the archive file on a background job, whole, and swapped
// in on the GUI thread; a newer read (after a backup run or a download)
// drops an older one still under way. Without an archive, or before the
// module has stored anything, the view shows one calm sentence instead.
#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <filesystem>

#include "views/background_jobs.hpp"

namespace tessaly {

// The words a module's view uses around its list.
struct ModuleTexts {
  QString unit;         // "条说说": "共 N 条说说"
  QString nothing_yet;  // the module has stored nothing yet
  QString no_archive;   // the window has no archive open
};

class ModuleListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  Q_PROPERTY(int count READ count NOTIFY stateChanged)
  // "共 N 条说说", "正在读取…", or empty while there is nothing to count.
  Q_PROPERTY(QString summary READ summary NOTIFY stateChanged)
  // The sentence shown instead of an empty list; empty when the list has rows
  // or is still being read.
  Q_PROPERTY(QString emptyText READ empty_text NOTIFY stateChanged)

 public:
  // `jobs` outlives the model.
  ModuleListModel(BackgroundJobs& jobs, ModuleTexts texts, QObject* parent);

  // The archive to read (empty: none); the first read starts at once.
  void set_archive_file(const QString& file);
  // Reads the archive again (after a backup run or a picture download).
  Q_INVOKABLE void reload();

  bool busy() const { return reading_; }
  bool read_once() const { return read_once_; }
  int count() const { return rowCount(); }
  QString summary() const;
  QString empty_text() const;

 signals:
  void stateChanged();
  // A read has been swapped in (tests wait for it).
  void read();

 protected:
  BackgroundJobs& jobs() { return jobs_; }
  // Starts the job that reads `file`; it hands its rows to `take_rows`
  // through `finish(generation, error)`.
  virtual void start_read(const std::filesystem::path& file, std::uint64_t generation) = 0;
  bool is_current(std::uint64_t generation) const { return generation == generation_; }
  // Called by the subclass once its rows of `generation` are in.
  void finish(std::uint64_t generation, const QString& error);

 private:
  BackgroundJobs& jobs_;
  ModuleTexts texts_;
  std::filesystem::path file_;
  std::uint64_t generation_ = 0;
  bool reading_ = false;
  bool read_once_ = false;
  QString error_;
};

}  // namespace tessaly
