#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a source file includes a header of a higher layer.

The layers, lowest first (each may include only itself and those below):
  core <- model <- parsing <- service <- store <- export <- sync <- front ends and tools
The front ends are the window (app/ and views/) and the terminal (archive/);
they and the simulator (tools/) stand side by side and do not include each
other, except that the window's demo mode runs the simulator in-process.
tests/ and bench/ may include anything.

Usage: scripts/check_layers.py [repository root]
"""
import pathlib
import re
import subprocess
import sys

RANK = {
    "core": 0,
    "model": 1,
    "parsing": 2,
    "service": 3,
    "store": 4,
    "export": 5,
    "sync": 6,
    "app": 7,
    "views": 7,
    "archive": 7,
    "tools": 7,
}
# Folders that share a rank but form one unit (they may include each other).
UNIT = {"app": "window", "views": "window"}
# Side-by-side includes that are allowed: (from unit, to unit).
ALLOWED = {("window", "tools")}
UNCHECKED = {"tests", "bench"}
# The archive (store/) is persistence only: of the service layer it may use
# types and addresses, never the code that talks to the network.
NETWORK_CODE = re.compile(r"^service/(harvest|.*_download|.*_fetch|http_client|image_fetch|login_flow|qr_login)")

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def unit(folder):
    return UNIT.get(folder, folder)


def allowed(source, target):
    if target not in RANK or unit(source) == unit(target):
        return True
    if RANK[target] < RANK[source]:
        return True
    return (unit(source), unit(target)) in ALLOWED


def tracked_sources(root):
    out = subprocess.run(
        ["git", "ls-files", "*.cpp", "*.hpp", "*.h", "*.c"],
        cwd=root, check=True, capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    for name in tracked_sources(root):
        folder = name.split("/", 1)[0]
        if folder in UNCHECKED or folder not in RANK:
            continue
        text = (root / name).read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            header = match.group(1)
            target = header.split("/", 1)[0] if "/" in header else folder
            line = text.count("\n", 0, match.start()) + 1
            if not allowed(folder, target):
                faults.append(f"{name}:{line}: {folder}/ includes \"{header}\" of a higher layer")
            elif folder == "store" and NETWORK_CODE.match(header):
                faults.append(f"{name}:{line}: store/ includes the network code \"{header}\"")
    for fault in faults:
        print(fault)
    if faults:
        print("layer check: an include goes up the layers "
              "(core <- model <- parsing <- service <- store <- export <- sync <- front ends, tools)")
        return 1
    print("layer check: no include goes up the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
