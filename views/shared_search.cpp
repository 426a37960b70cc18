// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/shared_search.hpp"

#include "store/archive.hpp"
#include "store/search.hpp"

namespace tessaly {

// Runs search jobs on one archive in turn: run() holds the mutex from the token check to the
// answer, opens the archive if none is open, and afterwards keeps or closes it as keep_open_ says.
SharedSearch::SharedSearch(std::filesystem::path archive_file, bool keep_open)
    : file_(std::move(archive_file)), keep_open_(keep_open) {}

SharedSearch::~SharedSearch() = default;

SearchAnswer SharedSearch::run(const Job& job, const CancelToken& stop) {
  std::lock_guard lock(mutex_);
  if (stop.cancelled()) return {};  // a newer job of its series waits behind this one
  try {
    if (!search_) {
      archive_ = std::make_unique<Archive>(file_, ArchiveAccess::read);
      search_ = std::make_unique<ArchiveSearch>(*archive_);
    }
    SearchAnswer answer{job(*search_), QString()};
    if (keep_open_) {
      archive_->release_memory();
    } else {
      // The search was built on *archive_, so it goes first; the answer already holds the job's
      // result.
      search_.reset();
      archive_.reset();
    }
    return answer;
  } catch (const std::exception& e) {
    search_.reset();
    archive_.reset();
    return {QVariant(), QString::fromUtf8(e.what())};
  }
}

}  // namespace tessaly
