#!/usr/bin/env python3
"""Fails when a source folder includes a header of a folder above it.

The layers are those of scripts/layers.py. A folder may include headers of its
own layer and the layers below it, in either form ("folder/..." or
<folder/...>).
Includes that still point up, each waiting for a hook, are listed in
scripts/layer_exceptions.txt as "<file> <header>"; a listed include that is
gone must leave the list too, so the list only shrinks.
Usage: check_layers.py <source root>
"""
import os
import re
import sys

# The build runs these checks from the source tree: leave no bytecode there.
sys.dont_write_bytecode = True
from layers import RANK, is_above  # noqa: E402

INCLUDE = re.compile(r'\s*#\s*include\s+(?:"([a-z_]+)/([^"]+)"|<([a-z_]+)/([^>]+)>)')


def upward_includes(src):
    found = set()
    for folder in RANK:
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in files:
                path = os.path.join(root, name)
                with open(path, errors="replace") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        header_folder, header = (m.group(1), m.group(2)) if m.group(1) else (m.group(3), m.group(4))
                        if header_folder in RANK and is_above(header_folder, folder):
                            found.add((os.path.relpath(path, src), header_folder + "/" + header))
    return found


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    listed = set()
    exceptions = os.path.join(top, "scripts", "layer_exceptions.txt")
    if os.path.exists(exceptions):
        with open(exceptions) as f:
            for line in f:
                line = line.split("#", 1)[0].split()
                if len(line) == 2:
                    listed.add(tuple(line))
    found = upward_includes(os.path.join(top, "src"))
    ok = True
    for path, header in sorted(found - listed):
        print(f"src/{path}: includes {header}, a folder above its own; give the lower folder a hook "
              "that the higher one fills at start-up", file=sys.stderr)
        ok = False
    for path, header in sorted(listed - found):
        print(f"scripts/layer_exceptions.txt: src/{path} no longer includes {header}; drop the line",
              file=sys.stderr)
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
