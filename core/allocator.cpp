// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/allocator.hpp"

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessaly {

void merge_freed_blocks_at_once() {
#if defined(__GLIBC__)
  mallopt(M_MXFAST, 0);
#endif
}

}  // namespace tessaly
