// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every saved picture of the archive, newest item first (the window's
// "全部图片"): each item's pictures in page order, a picture several items
// show listed once, at its newest item. Only pictures recorded as saved.
#include <string>
#include <vector>

#include "core/datetime.hpp"
#include "store/archive.hpp"

namespace tessaly {

struct SavedPictureEntry {
  std::string local_path;  // relative to the account directory, '/'-separated
  std::string address;
  DateTime time{};  // the item's place in time
  std::string author_name;
  std::string text_start;  // the first characters of the item's text
};

// Throws ArchiveError.
std::vector<SavedPictureEntry> saved_pictures_newest_first(Archive& archive,
                                                           std::size_t text_characters = 40);

}  // namespace tessaly
