// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reads the offline site needs beside Archive::load_items: which pictures
// are kept on disk, and the people met with their local avatars.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/archive.hpp"

namespace tessaly {

// Address (as the page gave it) -> path of the saved copy, relative to the
// account directory and '/'-separated. Only pictures whose status is 'saved'.
std::unordered_map<std::string, std::string> saved_picture_paths(Archive& archive);

struct PersonMet {
  std::string uin;
  std::string name;
  std::optional<std::string> avatar_path;  // saved avatar, relative to the account directory
};

// Every person met, first met first, with the newest name read.
std::vector<PersonMet> people_met(Archive& archive);

}  // namespace tessaly
