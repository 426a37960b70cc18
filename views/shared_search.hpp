// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One archive as the search and the timeline read it on their background
// jobs: the archive is opened for reading on first use and, unless only one
// read is expected, kept with its ArchiveSearch, so that the item texts are
// read once; one job at a time uses it. A job stopped while it waited for
// its turn is skipped. After each job the connection's page cache is given
// back: what a later query needs is read again from the file.
#include <QString>
#include <QVariant>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "core/cancel_token.hpp"

namespace tessaly {

class Archive;
class ArchiveSearch;

// What a search job hands back to the GUI thread.
struct SearchAnswer {
  QVariant result;
  QString error;  // empty when the job went through
};

class SharedSearch {
 public:
  using Job = std::function<QVariant(ArchiveSearch&)>;

  // `keep_open`: keep the archive and what was read of it between jobs.
  explicit SharedSearch(std::filesystem::path archive_file, bool keep_open = true);
  ~SharedSearch();
  SharedSearch(const SharedSearch&) = delete;
  SharedSearch& operator=(const SharedSearch&) = delete;

  // Runs `job` on the calling (worker) thread. An archive error is answered
  // as an error and closes the archive; the next job opens it again.
  SearchAnswer run(const Job& job, const CancelToken& stop);

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  bool keep_open_;
  std::mutex mutex_;
  std::unique_ptr<Archive> archive_;
  std::unique_ptr<ArchiveSearch> search_;
};

}  // namespace tessaly
