#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that every source file in git carries the licence line
"SPDX-License-Identifier: GPL-3.0-or-later" at its top (the first line, or
the second after a #! line). With --fix, adds it where it is missing.

  scripts/spdx.py          list the files without it; exit 1 if any
  scripts/spdx.py --fix    add it to those files
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IDENTIFIER = "SPDX-License-Identifier: GPL-3.0-or-later"

# Comment leader per kind of source.
LEADERS = {
    ".cpp": "// ", ".hpp": "// ", ".h": "// ", ".qml": "// ", ".hpp.in": "// ",
    ".cmake": "# ", "CMakeLists.txt": "# ", ".sh": "# ", ".py": "# ",
    ".1.in": '.\\" ',
}
# Inputs and generated data, not sources.
SKIPPED_DIRS = ("tests/fuzz/corpus/", "tests/data/")


def leader_of(path):
    for ending in sorted(LEADERS, key=len, reverse=True):
        if path.endswith(ending):
            return LEADERS[ending]
    return None


def source_files():
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                            cwd=ROOT, capture_output=True, text=True, check=True).stdout.split("\n")
    for path in sorted(set(filter(None, listed))):
        if path.startswith(SKIPPED_DIRS) or not os.path.isfile(os.path.join(ROOT, path)):
            continue
        leader = leader_of(path)
        if leader:
            yield path, leader


def has_identifier(lines):
    head = lines[1:2] if lines and lines[0].startswith("#!") else lines[:1]
    return any(IDENTIFIER in line for line in head)


def add_identifier(path, leader):
    full = os.path.join(ROOT, path)
    with open(full, encoding="utf-8") as f:
        lines = f.read().splitlines(keepends=True)
    at = 1 if lines and lines[0].startswith("#!") else 0
    lines.insert(at, leader + IDENTIFIER + "\n")
    tmp = full + ".spdx-tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.writelines(lines)
    os.chmod(tmp, os.stat(full).st_mode)
    os.replace(tmp, full)


def main():
    fix = "--fix" in sys.argv[1:]
    missing = []
    for path, leader in source_files():
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            lines = f.read().splitlines()
        if not has_identifier(lines):
            missing.append((path, leader))
    if fix:
        for path, leader in missing:
            add_identifier(path, leader)
            print(f"added the licence line to {path}")
        return 0
    for path, _ in missing:
        print(f"{path}: no '{IDENTIFIER}' line at the top", file=sys.stderr)
    if missing:
        print("run: python3 scripts/spdx.py --fix", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
