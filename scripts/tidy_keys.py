#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints, for each source file, a key of what clang-tidy's verdict on it
depends on: the clang-tidy version, the .clang-tidy file, the file's compile
command and the bytes of the file and of every header the compiler read for
it at the last build (ninja's record of the object's dependencies: our headers,
the generated ones and the libraries'). scripts/tidy.sh skips a file whose key
passed before. A file without a valid record (not built yet, or changed since)
gets the key "none" and is always checked.

The compile commands are those clang-tidy uses (a tree that compiles every
file on its own); the records come from the build, where a library's files
may be compiled a batch at a time (a unity build): a file in a batch gets the
batch's record, every header any file of the batch read.

Usage: scripts/tidy_keys.py COMMANDS_DIR BUILD_DIR FILE...   (prints "KEY FILE" lines)
"""
import hashlib
import json
import os
import pathlib
import shlex
import subprocess
import sys


def object_of(entry):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    for flag, value in zip(args, args[1:]):
        if flag == "-o":
            return value
    return None


def recorded_deps(build):
    """{object: [dependency paths]} for the objects ninja holds a valid record of."""
    out = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], capture_output=True, text=True, check=True)
    deps, current = {}, None
    for line in out.stdout.splitlines():
        if line and not line[0].isspace():
            target, _, state = line.partition(": #deps")
            current = target if "(VALID)" in state else None
            if current:
                deps[current] = []
        elif line.strip() and current:
            deps[current].append(line.strip())
    return deps


def compile_entries(tree):
    """{source path: its compile command entry} of a build tree."""
    entries = {}
    db = tree / "compile_commands.json"
    if db.exists():
        for entry in json.loads(db.read_text(encoding="utf-8")):
            entries.setdefault(pathlib.Path(entry["directory"], entry["file"]).resolve(), entry)
    return entries


def built_objects(build):
    """{source path: the object the build compiled it into}, batches included."""
    objects = {}
    for source, entry in compile_entries(build).items():
        obj = object_of(entry)
        if not obj:
            continue
        objects[source] = obj
        if "Unity" in source.parts:
            for line in source.read_text(encoding="utf-8", errors="replace").splitlines():
                if line.startswith('#include "'):
                    objects[pathlib.Path(line[len('#include "'):-1]).resolve()] = obj
    return objects


def main():
    commands = pathlib.Path(sys.argv[1]).resolve()
    build = pathlib.Path(sys.argv[2]).resolve()
    root = pathlib.Path.cwd()
    entries = compile_entries(commands)
    objects = built_objects(build)
    deps = recorded_deps(build) if (build / "build.ninja").exists() else {}
    version = subprocess.run(["clang-tidy-14", "--version"], capture_output=True, check=True).stdout
    common = hashlib.sha256(version + (root / ".clang-tidy").read_bytes()).digest()
    file_hashes = {}

    def file_hash(path):
        if path not in file_hashes:
            try:
                file_hashes[path] = hashlib.sha256(pathlib.Path(path).read_bytes()).digest()
            except OSError:
                file_hashes[path] = None
        return file_hashes[path]

    def key(name):
        entry = entries.get((root / name).resolve())
        if entry is None:
            return None
        obj = objects.get((root / name).resolve())
        inputs = deps.get(obj) if obj else None
        if not inputs:
            return None
        digest = hashlib.sha256(common)
        digest.update(entry.get("command", " ".join(entry.get("arguments", []))).encode())
        for dep in inputs:
            content = file_hash(os.path.join(build, dep))
            if content is None:
                return None
            digest.update(dep.encode() + b"\0" + content)
        return digest.hexdigest()

    for name in sys.argv[3:]:
        print(f"{key(name) or 'none'} {name}")


if __name__ == "__main__":
    main()
