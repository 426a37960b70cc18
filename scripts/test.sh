#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs every test:
#   0. the layer check (no file includes a header of a higher layer), the
#      source lists (every source file named in CMake, scripts/check_sources.py)
#      and the licence line at the top of every source file (scripts/spdx.py);
#   1. the Release build (any compiler warning fails it), qmllint over the
#      window's QML (any warning fails) and all tests (core, window offscreen,
#      archive), several at a time;
#   2. the Debian packages built and checked (scripts/package-check.sh);
#   3. the core tests and the window's background-job test again under
#      AddressSanitizer + UndefinedBehaviorSanitizer;
#   4. the threaded core tests under ThreadSanitizer (only their programs are
#      built);
#   5. each fuzz target for a bounded time;
#   6. clang-tidy over the project's own sources.
# Each stage prints its wall time when it ends, and a summary closes the run.
# `scripts/test.sh --quick` runs steps 0 and 1 only.
# TESSALY_TEST_JOBS sets how many tests run at once (default: the number of
# cores); TESSALY_FUZZ_SECONDS the time per fuzz target (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs="${TESSALY_TEST_JOBS:-$(nproc)}"
# The compiler cache, when installed, is keyed on paths relative to the
# checkout, so that another clone of the project hits it too.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"

started=$SECONDS
current=""
current_start=$SECONDS
summary=()
duration() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
end_stage() {
  [ -n "$current" ] || return 0
  local took=$((SECONDS - current_start))
  printf -- '---- %s: %s\n' "$current" "$(duration $took)"
  summary+=("$(printf '%8s  %s' "$(duration $took)" "$current")")
  current=""
}
stage() {
  end_stage
  current=$1
  current_start=$SECONDS
  printf '\n==== %s (%s)\n' "$1" "$(date +%H:%M:%S)"
}
report() {
  local rc=$?
  end_stage
  printf '\n==== wall time per stage\n'
  printf '%s\n' "${summary[@]}"
  printf '%8s  total%s\n' "$(duration $((SECONDS - started)))" "$([ $rc -eq 0 ] || echo ", FAILED (exit $rc)")"
}
trap report EXIT

stage "dependencies"
bash scripts/install-deps.sh

stage "layer check"
python3 scripts/check_layers.py

stage "source lists"
python3 scripts/check_sources.py

stage "licence lines"
python3 scripts/spdx.py

stage "release build"
cmake --preset default
cmake --build --preset default

stage "qmllint"
# qmllint exits non-zero on any warning (infos such as unused imports pass).
cmake --build --preset default --target all_qmllint

stage "release tests"
ctest --preset default -j "$jobs"

if [ $quick -eq 1 ]; then
  stage "all passed"
  exit 0
fi

stage "packages"
bash scripts/package-check.sh

stage "core tests under ASan + UBSan"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan -j "$jobs"

stage "threaded tests under TSan"
cmake --preset tsan
cmake --build --preset tsan --target threaded_tests
ctest --preset tsan -j "$jobs"

stage "fuzzing"
bash scripts/fuzz.sh "${TESSALY_FUZZ_SECONDS:-60}"

stage "clang-tidy"
bash scripts/tidy.sh

stage "all passed"
