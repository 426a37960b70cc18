#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Tessaly needs to build, run and test.
# Idempotent: when everything is present it only checks and exits.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config clang clang-format clang-tidy libclang-rt-14-dev
  qt6-base-dev qt6-declarative-dev
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-models
  qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtqml-workerscript qml6-module-qttest
  libcurl4-openssl-dev libssl-dev libxml2-dev nlohmann-json3-dev
  libxlsxwriter-dev libcpp-httplib-dev libqrencode-dev libzxing-dev libpng-dev libjpeg-dev libexiv2-dev
  libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Chinese fonts; BabelStone Han covers the rare ideographs (CJK Extension B
  # and later) that the Noto CJK fonts lack.
  fonts-wqy-microhei fonts-noto-cjk fonts-babelstone-han xvfb xauth unzip
  python3 desktop-file-utils appstream lintian man-db dpkg-dev file
  # The offline HTML archive is tested in a real browser.
  chromium
)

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
