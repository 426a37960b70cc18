// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The state of the saved avatars of the people met (person.avatar_path,
// relative to the account directory): whose are still to be fetched, what a
// download brought, and where the saved ones are.
//
// An avatar is to be fetched while its path is empty or its file has gone.
// When a harvest reads a new avatar address for a person, the archive clears
// the path (archive_write.cpp), so the new picture is fetched on the next
// download; a failed avatar records nothing and is tried again then, except
// one whose person has no number usable as a file name: its path is set
// empty, so that it is neither tried nor reported again until its address
// changes.
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/settings.hpp"
#include "service/avatar_job.hpp"
#include "store/archive.hpp"

namespace tessaly {

// Every person with an avatar address whose avatar is not on disk, first met
// first.
std::vector<AvatarJob> avatars_to_fetch(Archive& archive);

// Records the saved ones of `results` (in job order) in one transaction, for
// people whose avatar address is still the job's.
void record_avatar_results(Archive& archive, const std::vector<AvatarJob>& jobs,
                           const std::vector<AvatarResult>& results);

// Avatar address -> absolute path of the saved avatar, for every person whose
// file is there: under the address it was saved from and under the address
// `current` gives the person (an archive read with another endpoint table,
// e.g. the demo's opened without it, builds its people's addresses anew).
std::unordered_map<std::string, std::filesystem::path> local_avatars(Archive& archive,
                                                                     const Endpoints& current);

}  // namespace tessaly
