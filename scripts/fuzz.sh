#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each one for a bounded time on one core.
#   scripts/fuzz.sh [seconds-per-target] [target...]
# Targets: feed_page time_text (default: all). The committed seeds under
# tests/fuzz/corpus/<target>/ are read; new inputs go to build-fuzz/corpus/<target>/;
# an input that fails is kept in build-fuzz/artifacts/<target>/ and the script
# exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(feed_page time_text); fi

max_len_for() {
  case "$1" in
    time_text) echo 256 ;;
    *) echo 65536 ;;
  esac
}

cmake --preset fuzz >/dev/null
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build --preset fuzz --target "${build_targets[@]}" -- -j2

status=0
for t in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$t"
  artifacts="build-fuzz/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  dict=()
  if [ -f "tests/fuzz/$t.dict" ]; then dict=(-dict="tests/fuzz/$t.dict"); fi
  echo "== fuzz_$t for ${seconds}s"
  # One process on one core; the outer timeout is a guard in case the fuzzer hangs.
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      timeout --signal=INT --kill-after=30 $((seconds + 120)) \
      "build-fuzz/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$(max_len_for "$t")" -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$artifacts" "$corpus" "tests/fuzz/corpus/$t"; then
    echo "fuzz_$t found a failure; see $artifacts" >&2
    status=1
  fi
done
exit $status
