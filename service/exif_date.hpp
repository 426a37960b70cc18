// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture date of a JPEG, for photo apps that sort by it.
#include <string>
#include <string_view>

#include "core/datetime.hpp"

namespace tessaly {

struct ExifDateResult {
  bool written = false;  // false: the JPEG already had a capture date, or could not be read
  std::string bytes;     // the JPEG to keep (the input when nothing was written)
  std::string problem;   // why the JPEG could not be read or written, if so
};

// When the JPEG has no Exif.Photo.DateTimeOriginal, adds it (and
// OffsetTimeOriginal, the machine's offset from UTC at that time) as `taken`.
// Only the metadata segments change: the compressed image data stays byte for
// byte the same. Works in memory; safe from several threads.
ExifDateResult add_capture_date(std::string_view jpeg, const DateTime& taken);

// The capture date the JPEG carries ("YYYY:MM:DD HH:MM:SS"), or "".
std::string capture_date_of(std::string_view jpeg);

}  // namespace tessaly
