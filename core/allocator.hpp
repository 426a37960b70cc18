// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the C library's allocator is set up for a harvest.

namespace tessaly {

// Parsing a page of the feed builds and frees a tree of many small blocks.
// glibc keeps such blocks in "fast bins" and sorts them all out at the next
// large allocation, which then falls on whatever runs next (storing the
// page, as a rule) and costs more than the storing itself. Without fast
// bins each block is merged as it is freed, so the parser pays for its own
// tree. Call once at start-up; elsewhere than glibc it does nothing.
void merge_freed_blocks_at_once();

}  // namespace tessaly
