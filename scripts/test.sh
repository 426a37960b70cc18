#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs every test:
#   0. the layer check (no file includes a header of a higher layer), the
#      source lists (every source file named in CMake, scripts/check_sources.py)
#      and the licence line at the top of every source file (scripts/spdx.py);
#   1. the Release build, qmllint over the window's QML (any warning fails)
#      and all tests (core, window offscreen, archive);
#   2. the Debian packages built and checked (scripts/package-check.sh);
#   3. the core tests again under AddressSanitizer + UndefinedBehaviorSanitizer;
#   4. the threaded core tests under ThreadSanitizer;
#   5. each fuzz target for a bounded time;
#   6. clang-tidy over the project's own sources.
# `scripts/test.sh --quick` runs steps 0 and 1 only.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

stage() { printf '\n==== %s (%s)\n' "$1" "$(date +%H:%M:%S)"; }

stage "dependencies"
bash scripts/install-deps.sh

stage "layer check"
python3 scripts/check_layers.py

stage "source lists"
python3 scripts/check_sources.py

stage "licence lines"
python3 scripts/spdx.py

stage "release build and tests"
cmake --preset default
cmake --build --preset default

stage "qmllint"
# qmllint exits non-zero on any warning (infos such as unused imports pass).
cmake --build --preset default --target all_qmllint

stage "release tests"
ctest --preset default

[ $quick -eq 1 ] && exit 0

stage "packages"
bash scripts/package-check.sh

stage "core tests under ASan + UBSan"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan

stage "threaded tests under TSan"
cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan

stage "fuzzing"
bash scripts/fuzz.sh "${TESSALY_FUZZ_SECONDS:-60}"

stage "clang-tidy"
bash scripts/tidy.sh

stage "all passed"
