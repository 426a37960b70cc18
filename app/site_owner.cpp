// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/site_owner.hpp"

#include "export/offline_site.hpp"

namespace tessaly {

// Serialises the writing of the offline site: every method holds mutex_ for its whole call, so a
// second caller waits until the first site is complete.
SiteOwner::Index SiteOwner::write(const std::filesystem::path& account_dir, const Endpoints& endpoints,
                                  StatusLog& log) {
  std::lock_guard lock(mutex_);
  return write_offline_site(account_dir, endpoints, log);
}

SiteOwner::Index SiteOwner::write(Archive& archive, const Endpoints& endpoints, StatusLog& log) {
  std::lock_guard lock(mutex_);
  return write_offline_site(archive, endpoints, log);
}

SiteOwner::Index SiteOwner::existing_or_write(const std::filesystem::path& account_dir,
                                              const Endpoints& endpoints, StatusLog& log) {
  // The test and the write share one lock, so an index another job is writing is waited for.
  std::lock_guard lock(mutex_);
  const std::filesystem::path index = account_dir / "index.html";
  std::error_code error;
  // A failed lookup counts as absent and leads to a write instead of an exception.
  if (std::filesystem::is_regular_file(index, error)) return index;
  return write_offline_site(account_dir, endpoints, log);
}

}  // namespace tessaly
