#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the layer rule and the formatting of every C++ source, then runs clang-tidy (checks in
# .clang-tidy, the static analyzer included) over the project's own C++ sources, the window's
# included, each file compiled on its own as the default build's flags say (build-tidy/). Any
# finding fails.
set -uo pipefail
cd "$(dirname "$0")/.."

# The layer rule first: no file includes a header of a higher layer.
python3 scripts/check_layers.py || exit 1

# Formatting next: every C++ source follows .clang-format.
unformatted=$(git ls-files '*.cpp' '*.hpp' | xargs clang-format-14 --dry-run 2>&1 | grep -E "warning:" | cut -d: -f1 | sort -u)
if [ -n "$unformatted" ]; then
  echo "$unformatted"
  echo "these files do not follow .clang-format (run: clang-format-14 -i FILE)"
  exit 1
fi

# The release build compiles a library's files in batches; clang-tidy checks
# each file on its own, with the compile commands of a tree configured for it
# (build-tidy/, never built: only the generated headers the sources include
# are made there, the offline archive's files and the window's moc output).
tree=build-tidy
cmake --preset default -B "$tree" -DTESSALY_UNITY_BUILD=OFF -DTESSALY_BUILD_TESTS=OFF \
  -DTESSALY_BUILD_BENCH=OFF >/dev/null || exit 1
cmake --build "$tree" --target tessaly_site_assets tessaly_gui_autogen tessaly_autogen >/dev/null || exit 1
mapfile -t files < <(git ls-files -- 'core/*.cpp' 'model/*.cpp' 'parsing/*.cpp' 'service/*.cpp' 'store/*.cpp' \
  'export/*.cpp' 'sync/*.cpp' 'archive/*.cpp' 'tools/*.cpp' 'app/*.cpp' 'views/*.cpp' | sort -u)
[ ${#files[@]} -gt 0 ] || exit 0
started=$SECONDS
# A file whose key (scripts/tidy_keys.py: clang-tidy's version and
# configuration, the compile command and the preprocessed text with its
# comments) passed before is not checked again. TESSALY_TIDY_CACHE=off checks
# every file.
cache="${TESSALY_TIDY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaly/clang-tidy}"
keys=()
todo=("${files[@]}")
if [ "$cache" != "off" ]; then
  mkdir -p "$cache" || exit 1
  python3 scripts/tidy_keys.py "$tree" build "${files[@]}" > "$tree/clang-tidy.keys" || exit 1
  mapfile -t keys < "$tree/clang-tidy.keys"
  [ ${#keys[@]} -eq ${#files[@]} ] || { echo "clang-tidy: no key for every file"; exit 1; }
  todo=()
  for line in "${keys[@]}"; do
    key=${line%% *}
    [ "$key" != none ] && [ -f "$cache/$key" ] || todo+=("${line#* }")
  done
fi
echo "clang-tidy: checking ${#todo[@]} of ${#files[@]} files (the others passed unchanged before)"
rc=0
: > "$tree/clang-tidy.log"
if [ ${#todo[@]} -gt 0 ]; then
  # run-clang-tidy takes each argument as a pattern: whole names, anchored at the end.
  patterns=()
  for f in "${todo[@]}"; do patterns+=("/${f//./\\.}\$"); done
  run-clang-tidy-14 -quiet -p "$tree" -j "$(nproc)" "${patterns[@]}" > "$tree/clang-tidy.log" 2>&1
  rc=$?
fi
all=$(sed 's/\x1b\[[0-9;]*m//g' "$tree/clang-tidy.log" | grep -E "(warning|error): " | sort -u)
# Qt hands the slot object of a queued call (QMetaObject::invokeMethod with a function) to a
# function in its library; the analyzer takes a function of a system header for one that keeps
# nothing and reports a leak in Qt's header. Leaks the analyzer finds in our own code are reported
# in our files and still fail.
qt_leak='/qt6/[^:]*:[0-9]+:[0-9]+: (warning|error): Potential memory leak \[clang-analyzer-cplusplus\.NewDeleteLeaks'
findings=$(grep -v -E "$qt_leak" <<<"$all")
if [ -n "$findings" ] || { [ $rc -ne 0 ] && [ -z "$all" ]; }; then
  echo "$findings"
  echo "clang-tidy found problems (full log: $tree/clang-tidy.log)"
  exit 1
fi
if [ "$cache" != "off" ]; then
  for line in "${keys[@]}"; do
    key=${line%% *}
    [ "$key" = none ] || : > "$cache/$key"
  done
fi
echo "clang-tidy: no findings in ${#files[@]} files ($((SECONDS - started)) s)"
