// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The people met, as the offline site shows them (the pictures kept on disk
// come from picture_state.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/archive.hpp"

namespace tessaly {

struct PersonMet {
  std::string uin;
  std::string name;
  std::optional<std::string> avatar_path;  // saved avatar, relative to the account directory
};

// Every person met, first met first, with the newest name read.
std::vector<PersonMet> people_met(Archive& archive);

}  // namespace tessaly
