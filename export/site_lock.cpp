// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/site_lock.hpp"

#include <thread>

namespace tessaly {

std::filesystem::path SiteWriteLock::file_in(const std::filesystem::path& account_dir) {
  return account_dir / "index.html.lock";
}

SiteWriteLock::SiteWriteLock(const std::filesystem::path& account_dir, std::chrono::milliseconds patience) {
  // The lock cannot tell a waiter when it is free; a short poll costs little
  // beside a site write, which takes far longer.
  constexpr auto poll = std::chrono::milliseconds(20);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    lock_ = std::make_unique<FileLock>(file_in(account_dir));
    if (lock_->held() || !lock_->opened() || std::chrono::steady_clock::now() >= deadline) return;
    lock_.reset();
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace tessaly
