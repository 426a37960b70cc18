// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the bytes of a picture reach the end their format marks, for a
// body whose length nothing announced (the connection's closing ended it):
// a JPEG's end-of-image marker after its last scan, a PNG's IEND chunk, a
// GIF's trailer after its last block, a WebP's full RIFF length. A cheap
// walk over the structure, not a decode: a picture cut short fails it, a
// whole one with bytes after its end passes.
#include <string_view>

namespace tessaly {

bool image_is_whole(std::string_view bytes);

}  // namespace tessaly
