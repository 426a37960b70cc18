// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One writer of an account's offline site at a time, across processes (two
// terminal runs, a terminal run beside the window) and within one: the
// writer holds an exclusive lock on `index.html.lock` beside index.html
// (store/file_lock.hpp, dropped by the system when a process ends in any
// way). A second writer waits for it, a bounded time.
#include <chrono>
#include <filesystem>
#include <memory>

#include "store/file_lock.hpp"

namespace tessaly {

inline constexpr std::chrono::seconds kSiteLockPatience{120};

class SiteWriteLock {
 public:
  // Waits at most `patience` for the lock of the site in `account_dir`
  // (which must exist); held() tells whether it was had.
  SiteWriteLock(const std::filesystem::path& account_dir, std::chrono::milliseconds patience);
  bool held() const { return lock_ && lock_->held(); }

  static std::filesystem::path file_in(const std::filesystem::path& account_dir);

 private:
  std::unique_ptr<FileLock> lock_;
};

}  // namespace tessaly
