// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The offline archive: index.html in the account's directory and its files in
// site/ beside it, opened from disk in any browser without a network. The
// page shows every archived item newest first, grouped by month, with a
// month index, the people met and a search box (export/site/app.js).
//
// The items travel as data, never as markup: site/data-<stamp>-<n>.js files
// (plain script files, since browsers refuse fetch on file:// pages) each
// hand a JSON text of items to the page, and the page builds every element
// with textContent. The first file is small, so that the newest items show
// at once; the others hold kSiteChunkItems each. site/manifest.js names the chunks of
// the current write; it is replaced last, so a page opened during a write
// sees either the old set or the new one, and older chunks are removed after.
// One writer at a time (site_lock.hpp: index.html.lock beside index.html), so
// no writer removes chunks that another's published manifest names.
// Pictures appear only from the account's pictures/ directory; an address on
// the service is never written into the site. The other modules' sections
// (site_sections.hpp) are files of the same write, data-<stamp>-<key>.js,
// and show local files only; the one address they keep is a video's that
// was not saved, as text.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/datetime.hpp"
#include "core/status_log.hpp"
#include "export/site_sections.hpp"
#include "store/archive.hpp"
#include "store/site_reads.hpp"

namespace tessaly {

inline constexpr std::size_t kSiteFirstChunkItems = 200;
inline constexpr std::size_t kSiteChunkItems = 5000;

struct OfflineSiteContent {
  std::string owner_uin;
  std::string owner_name;
  std::vector<ArchivedItem> items;  // any order: the site sorts newest first
  std::vector<PersonMet> people;
  // Picture address -> saved copy relative to the account directory.
  std::unordered_map<std::string, std::string> saved_pictures;
  DateTime written_at{};
  SiteSections sections;  // the other modules' content; a section per module with data
};

// Writes index.html and site/ into `account_dir` (made when missing) and
// returns the path of index.html. Waits for another writer of the same site
// to finish (at most kSiteLockPatience). Throws FileWriteError; files
// already replaced stay whole.
std::filesystem::path write_offline_site(const std::filesystem::path& account_dir,
                                         const OfflineSiteContent& content);

// Reads everything the site shows from `archive` and writes it into the
// directory that holds the archive. Logs "离线存档已写入 {path}" (SUCCESS) or
// one ERROR line; returns the path of index.html when written.
std::optional<std::filesystem::path> write_offline_site(Archive& archive, const Endpoints& endpoints,
                                                        StatusLog& log);

// The same from the archive in `account_dir`, opened for reading (beside a
// writer, if one is at work); an archive that cannot be read is logged.
std::optional<std::filesystem::path> write_offline_site(const std::filesystem::path& account_dir,
                                                        const Endpoints& endpoints, StatusLog& log);

}  // namespace tessaly
