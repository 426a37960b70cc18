// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The state of the local copies of the archive's pictures (the picture
// table): which are still to be fetched, what each download brought, and
// where the saved ones are.
//
// A picture is to be fetched while it is pending or failed, or when it is
// recorded as saved but its file has gone from the account directory.
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/settings.hpp"
#include "service/picture_job.hpp"
#include "store/archive.hpp"

namespace tessaly {

// Every picture of an archived item still to be fetched, once each, dated by
// the earliest post time of the items that show it (their place in the feed
// when an item has no post time). Oldest first.
std::vector<PictureJob> pictures_to_fetch(Archive& archive);

// Records the results of a download of `jobs` (results in job order):
// saved ones with their size and path, failed ones with the reason; every
// attempt counts. Pictures the download did not reach stay as they were.
// Written in transactions of `batch` pictures.
void record_picture_results(Archive& archive, const std::vector<PictureJob>& jobs,
                            const std::vector<PictureResult>& results, std::size_t batch = 500);

// Address -> path of the local copy (relative to the account directory,
// '/'-separated) of every saved picture.
std::unordered_map<std::string, std::string> saved_picture_paths(Archive& archive);

// The same for the picture the lists show for an item (the list record's
// address of its first picture), for saved pictures whose file is there:
// address -> absolute path of the local copy; with the saved avatars of the
// people met under their avatar address (avatar_state.hpp).
std::unordered_map<std::string, std::filesystem::path> local_list_pictures(Archive& archive,
                                                                           const Endpoints& current);

}  // namespace tessaly
