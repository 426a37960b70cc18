#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks a manual page against its program, so that the two cannot drift:

  check_man_page.py PAGE PROGRAM VERSION

- the options in the page's OPTIONS section are exactly those `PROGRAM --help`
  lists (long and short);
- when the help has an "Exit status:" table, the page's EXIT STATUS section
  names the same codes;
- `PROGRAM --version` prints "<name> VERSION" and the page's title line
  carries the same VERSION.
Exits 1 with every difference on stderr.
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def run(program, argument):
    done = subprocess.run([program, argument], capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        sys.exit(f"{program} {argument} exited {done.returncode}: {done.stderr}")
    return done.stdout


def plain_roff(text):
    """Roff source as plain words: escapes dropped, macro names removed."""
    text = text.replace("\\-", "-")
    text = re.sub(r"\\f[BIRP]", "", text)
    return "\n".join(re.sub(r"^\.[A-Za-z]+\s*", "", line) for line in text.splitlines())


def sections(roff):
    """Section name -> its roff source."""
    found = {}
    name = None
    for line in roff.splitlines():
        heading = re.match(r"^\.SH\s+\"?([^\"]+)\"?\s*$", line)
        if heading:
            name = heading.group(1).strip().upper()
            found[name] = ""
        elif name:
            found[name] += line + "\n"
    return found


def help_exit_codes(help_text):
    part = re.split(r"^Exit status:\s*$", help_text, flags=re.MULTILINE | re.IGNORECASE)
    if len(part) < 2:
        return None
    return set(re.findall(r"^\s+(\d+)\s", part[1], flags=re.MULTILINE))


def main():
    page_file, program, version = sys.argv[1:4]
    name = os.path.basename(program).removesuffix(".exe")
    with open(page_file, encoding="utf-8") as f:
        roff = f.read()
    parts = sections(roff)
    problems = []

    help_text = run(program, "--help")
    help_options = set(OPTION.findall(help_text))
    page_options = set(OPTION.findall(plain_roff(parts.get("OPTIONS", ""))))
    if not help_options:
        problems.append("--help lists no options")
    for option in sorted(help_options - page_options):
        problems.append(f"{option} is in --help but not in the page's OPTIONS")
    for option in sorted(page_options - help_options):
        problems.append(f"{option} is in the page's OPTIONS but not in --help")

    codes = help_exit_codes(help_text)
    if codes is not None:
        page_codes = set(re.findall(r"^\.B\s+(\d+)\s*$", parts.get("EXIT STATUS", ""), flags=re.MULTILINE))
        if codes != page_codes:
            problems.append(f"exit codes: --help has {sorted(codes)}, the page {sorted(page_codes)}")

    printed = run(program, "--version").strip()
    if printed != f"{name} {version}":
        problems.append(f"--version printed {printed!r}, expected {name + ' ' + version!r}")
    title = next((line for line in roff.splitlines() if line.startswith(".TH")), "")
    if f'"Tessaly {version}"' not in title:
        problems.append(f"the page's title line does not carry version {version}: {title!r}")

    for problem in problems:
        print(f"{page_file}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
