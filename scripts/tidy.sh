#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the layer rule and the formatting of every C++ source, then runs clang-tidy (checks in
# .clang-tidy) over the project's own Qt-free C++ sources, using the compile commands of the core
# build. Any finding fails.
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

cmake --preset core >/dev/null || exit 1
# The generated headers the sources include (the offline archive's files).
cmake --build --preset core --target tessaly_site_assets >/dev/null || exit 1
mapfile -t files < <(git ls-files -- 'model/*.cpp' 'parsing/*.cpp' 'service/*.cpp' 'export/*.cpp' \
  'core/*.cpp' 'archive/*.cpp' 'tools/*.cpp' | sort -u)
[ ${#files[@]} -gt 0 ] || exit 0
run-clang-tidy-14 -quiet -p build-core -j 2 "${files[@]}" > build-core/clang-tidy.log 2>&1
rc=$?
findings=$(sed 's/\x1b\[[0-9;]*m//g' build-core/clang-tidy.log | grep -E "(warning|error): " | sort -u)
if [ $rc -ne 0 ] || [ -n "$findings" ]; then
  echo "$findings"
  echo "clang-tidy found problems (full log: build-core/clang-tidy.log)"
  exit 1
fi
echo "clang-tidy: no findings in ${#files[@]} files"
