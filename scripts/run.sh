#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and running needs, builds the three programs
# (tessaly, tessaly-archive, tessaly-zone-sim, into build/bin/) and starts the
# window. Extra arguments go to the program (for example --demo).
# The tests and benchmarks are left out of a new build/; scripts/test.sh
# turns them on in the same tree and reuses what is built.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
bash scripts/install-deps.sh --run
if [ ! -f build/CMakeCache.txt ]; then
  # Same flags as the test command's build (warnings fail it, see README), so
  # that the test command reuses every object built here.
  cmake --preset default -DTESSALY_BUILD_TESTS=OFF -DTESSALY_BUILD_BENCH=OFF >/dev/null
fi
cmake --build --preset default --target tessaly tessaly-archive tessaly-zone-sim
exec build/bin/tessaly "$@"
