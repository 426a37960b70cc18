// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which archive `tessaly-archive --offline [--account UIN]` exports from.
#include <optional>
#include <string>
#include <vector>

#include "store/archive.hpp"

namespace tessaly::archive {

struct ArchiveChoice {
  std::optional<ArchiveListing> chosen;
  std::string error;  // why none was chosen (English, for the one-line reason)
};

// The archive of `account` (by the uin stored in it or its directory name),
// or the only readable one when no account is given.
ArchiveChoice choose_archive(const std::vector<ArchiveListing>& found,
                             const std::optional<std::string>& account);

// One line per archive: "{uin}  {name}  {items} 条  上次获取 {time}", or its
// directory and why it cannot be read.
std::string listing_lines(const std::vector<ArchiveListing>& found);

}  // namespace tessaly::archive
