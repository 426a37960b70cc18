#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a source file is not named in any CMakeLists.txt.

The build lists its sources explicitly; a new .cpp, .qml or view header that
nobody added to a list would silently not be built (or, for a test, not run).

Usage: scripts/check_sources.py [repository root]
"""
import pathlib
import re
import subprocess
import sys

# Folders whose files the build must name, with the suffixes that count.
FOLDERS = {
    "core": (".cpp",), "model": (".cpp",), "parsing": (".cpp",),
    "service": (".cpp",), "store": (".cpp",), "export": (".cpp",), "sync": (".cpp",),
    "archive": (".cpp",), "app": (".cpp", ".hpp"), "views": (".cpp", ".hpp", ".qml"),
    "tools": (".cpp",), "tests": (".cpp",), "bench": (".cpp",),
}


def tracked_files(root):
    out = subprocess.run(["git", "-C", str(root), "ls-files"], capture_output=True, text=True, check=True)
    return [pathlib.PurePosixPath(line) for line in out.stdout.splitlines()]


def named_sources(root, cmake_file):
    """The repository paths of the sources a CMakeLists.txt names."""
    text = (root / cmake_file).read_text(encoding="utf-8")
    here = cmake_file.parent
    for entry in re.findall(r"[\w${}./-]+\.(?:cpp|hpp|qml)", text):
        if entry.startswith("${PROJECT_SOURCE_DIR}/"):
            yield entry[len("${PROJECT_SOURCE_DIR}/"):]
        elif entry.startswith("${CMAKE_CURRENT_SOURCE_DIR}/"):
            yield str(here / entry[len("${CMAKE_CURRENT_SOURCE_DIR}/"):])
        elif "$" not in entry:
            yield str(here / entry)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    files = tracked_files(root)
    listed = set()
    for path in files:
        if path.name == "CMakeLists.txt":
            listed.update(named_sources(root, path))
    missing = []
    for path in files:
        suffixes = FOLDERS.get(path.parts[0]) if path.parts else None
        if suffixes and path.suffix in suffixes and str(path) not in listed:
            missing.append(str(path))
    for path in missing:
        print(f"{path}: not named in any CMakeLists.txt", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
