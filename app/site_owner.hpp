// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's one writer of the offline site (export/offline_site.hpp): the
// harvest job, the picture job and "在浏览器中打开离线存档" all write
// index.html through the controller's SiteOwner, one at a time, on their
// worker threads (the site's file lock keeps other programs out as well).
// Qt-free.
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/settings.hpp"
#include "core/status_log.hpp"
#include "store/archive.hpp"

namespace tessaly {

class SiteOwner {
 public:
  using Index = std::optional<std::filesystem::path>;

  // The site from the archive in `account_dir`, opened for reading.
  Index write(const std::filesystem::path& account_dir, const Endpoints& endpoints, StatusLog& log);
  // The site from an archive the caller holds open.
  Index write(Archive& archive, const Endpoints& endpoints, StatusLog& log);
  // index.html when it is there, else the site written first.
  Index existing_or_write(const std::filesystem::path& account_dir, const Endpoints& endpoints,
                          StatusLog& log);

 private:
  std::mutex mutex_;
};

}  // namespace tessaly
