// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The collections a dashboard is about to show, made ready on a background
// job: a feed read from the archive, cleaned up into the lists and counted
// for the dashboard. The GUI thread only moves the result in.
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/settings.hpp"
#include "core/status_log.hpp"
#include "model/content_state.hpp"
#include "store/archive_types.hpp"
#include "views/dashboard_model.hpp"

namespace tessaly {

// Address -> local copy, as ContentState::local_pictures holds them.
using LocalPictureFiles = std::unordered_map<std::string, std::filesystem::path>;

struct PreparedContent {
  ContentState state;  // the owner, the account directory and the cleaned lists
  DashboardFigures figures;
};

// Takes the feed's records (the feed is released as it goes) for `owner`,
// whose output directory is `account_dir`, and runs the cleanup on them.
// `local` are the local copies the lists and the dashboard show (read from
// the archive, store/picture_state.hpp), when they are known yet.
std::shared_ptr<PreparedContent> prepare_content(ArchiveFeed feed, const UserPtr& owner,
                                                 const std::filesystem::path& account_dir,
                                                 const Endpoints& endpoints, StatusLog& log,
                                                 LocalPictureFiles local = {});

// Hands the memory a finished load has freed (the archive's page cache, the
// feed's buffers) back to the system. With glibc a worker's freed memory
// otherwise stays with the process in that thread's arena; elsewhere this
// does nothing.
void release_freed_memory();

}  // namespace tessaly
