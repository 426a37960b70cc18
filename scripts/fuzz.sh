#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each one for a bounded time on one core, one per core at a time.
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

# One fuzzer per core at a time (each fuzzer is one process on one core);
# each one's output goes to build-fuzz/fuzz_<target>.log and is shown when it
# ends.
jobs="${TESSALY_FUZZ_JOBS:-$(nproc)}"
run_one() {
  local t=$1 corpus="build-fuzz/corpus/$1" artifacts="build-fuzz/artifacts/$1/" dict=()
  mkdir -p "$corpus" "$artifacts"
  if [ -f "tests/fuzz/$t.dict" ]; then dict=(-dict="tests/fuzz/$t.dict"); fi
  # The outer timeout is a guard in case the fuzzer hangs.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    timeout --signal=INT --kill-after=30 $((seconds + 120)) \
    "build-fuzz/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len_for "$t")" -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$artifacts" "$corpus" "tests/fuzz/corpus/$t" >"build-fuzz/fuzz_$t.log" 2>&1
}

status=0
pids=()
names=()
finish() {
  local i=$1
  if wait "${pids[$i]}"; then
    echo "== fuzz_${names[$i]}: $(grep -E '^(Done|stat::number_of_executed_units)' "build-fuzz/fuzz_${names[$i]}.log" | tr '\n' ' ')"
  else
    tail -n 60 "build-fuzz/fuzz_${names[$i]}.log"
    echo "fuzz_${names[$i]} found a failure; see build-fuzz/artifacts/${names[$i]}/" >&2
    status=1
  fi
}
for t in "${targets[@]}"; do
  echo "== fuzz_$t for ${seconds}s"
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if [ $((${#pids[@]} % jobs)) -eq 0 ]; then
    for ((i = ${#pids[@]} - jobs; i < ${#pids[@]}; i++)); do finish "$i"; done
  fi
done
for ((i = ${#pids[@]} - ${#pids[@]} % jobs; i < ${#pids[@]}; i++)); do finish "$i"; done
exit $status
