#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Tessaly needs.
#   scripts/install-deps.sh         to build, run and test (the default)
#   scripts/install-deps.sh --run   to build and run the programs only
# Idempotent: when everything is present it only checks and exits.
set -euo pipefail

# Building and running the window, tessaly-archive and tessaly-zone-sim.
packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-declarative-dev
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-models
  qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtqml-workerscript
  libcurl4-openssl-dev libssl-dev libxml2-dev nlohmann-json3-dev
  libxlsxwriter-dev libcpp-httplib-dev libqrencode-dev libzxing-dev libpng-dev libjpeg-dev libexiv2-dev
  libsqlite3-dev
  # Chinese fonts; BabelStone Han covers the rare ideographs (CJK Extension B
  # and later) that the Noto CJK fonts lack.
  fonts-wqy-microhei fonts-noto-cjk fonts-babelstone-han
)
# Testing and checking: the test suites and benchmarks, the sanitizer and
# fuzzing toolchain, clang-tidy, the packages' checks and the browser test.
test_packages=(
  clang clang-format clang-tidy libclang-rt-14-dev
  qml6-module-qttest
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth unzip
  python3 desktop-file-utils appstream lintian man-db dpkg-dev file
  # The offline HTML archive is tested in a real browser.
  chromium
)
case "${1:-}" in
  --run) ;;
  "") packages+=("${test_packages[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [--run]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
