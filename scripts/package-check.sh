#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from the Release build (build/, default preset)
# and checks them like a distribution would:
#   - the desktop entry (desktop-file-validate) and the AppStream metainfo
#     (appstreamcli validate --no-net) are clean;
#   - lintian finds no errors in the packages (its warnings are printed);
#   - every file lies under /usr;
#   - the packages install into a throw-away dpkg root and, from there,
#     tessaly-archive --version, tessaly --demo --screenshot (offscreen) and
#     man -l of every page work; removing them leaves nothing behind.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

step() { printf -- '-- %s\n' "$1"; }
fail() { printf 'package-check: %s\n' "$1" >&2; exit 1; }

cmake --build --preset default
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
app_id=$(sed -n 's/.*kApplicationId = "\(.*\)";/\1/p' "$build/generated/tessaly_version.hpp")

step "desktop entry and AppStream metainfo"
desktop-file-validate "data/$app_id.desktop"
appstreamcli validate --no-net --explain "$build/data/$app_id.metainfo.xml"

step "building the packages"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B package >/dev/null)
mapfile -t debs < <(ls "$build"/package/*.deb)
[ ${#debs[@]} -gt 0 ] || fail "cpack wrote no package"
for deb in "${debs[@]}"; do
  echo "$(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
done

step "lintian"
# Errors fail the check; warnings are shown and pass.
lintian --fail-on error "${debs[@]}"

step "nothing outside /usr"
for deb in "${debs[@]}"; do
  outside=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -Ev '^\./(usr(/.*)?)?$' || true)
  [ -z "$outside" ] || fail "$(basename "$deb") installs outside /usr: $outside"
done

step "install into a throw-away root"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The libraries the packages depend on are the machine's, outside this root.
dpkg_root() {
  dpkg --root="$root" --force-depends --force-not-root --log=/dev/null "$@" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg $*"; }
}
dpkg_root -i "${debs[@]}"

bin="$root/usr/bin"
"$bin/tessaly-archive" --version | grep -qx "tessaly-archive $version" || fail "tessaly-archive --version"
mkdir "$work/run"
(cd "$work/run" && QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
  timeout 180 "$bin/tessaly" --demo --screenshot "$work/run/shot.png") || fail "tessaly --screenshot"
[ -s "$work/run/shot.png" ] || fail "tessaly --screenshot wrote no picture"
file "$work/run/shot.png" | grep -q "PNG image data" || fail "the screenshot is not a PNG"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$work/man.err" >/dev/null
  [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man -l $(basename "$page") warns"; }
done
for name in tessaly tessaly-archive tessaly-zone-sim; do
  [ -f "$root/usr/share/man/man1/$name.1.gz" ] || fail "no manual page for $name"
done
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no scalable icon"

step "remove"
mapfile -t names < <(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done)
dpkg_root -P "${names[@]}"
left=$(find "$root/usr" -type f 2>/dev/null || true)
[ -z "$left" ] || fail "files left after removal: $left"
echo "package-check: ${#debs[@]} packages built and checked"
