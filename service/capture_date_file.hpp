// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture date written into a JPEG file on disk without reading the
// whole picture: only its segments before the first scan (the metadata, at
// most kJpegHeadLimit bytes) go through exif_date.hpp; the compressed image
// data after them is copied over byte for byte.
#include <filesystem>

#include "core/datetime.hpp"

namespace tessaly {

inline constexpr std::size_t kJpegHeadLimit = 2 * 1024 * 1024;

// True when the date was written; false when the JPEG already had one, or
// its head could not be read (the file is then unchanged).
bool add_capture_date_to_file(const std::filesystem::path& jpeg, const DateTime& taken);

}  // namespace tessaly
