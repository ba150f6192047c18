#!/usr/bin/env python3
"""Fails when a source folder includes a header of a folder above it.

Layers, lowest first: platform < core < script < the subsystems (graphics,
resources, data, input, audio, io, physics, services) < world < game < runner.
A folder may include headers of its own layer and the layers below it.
Includes that still point up, each waiting for a hook, are listed in
scripts/layer_exceptions.txt as "<file> <header>"; a listed include that is
gone must leave the list too, so the list only shrinks.
Usage: check_layers.py <source root>
"""
import os
import re
import sys

RANK = {"platform": 0, "core": 1, "script": 2, "graphics": 3, "resources": 3, "data": 3, "input": 3,
        "audio": 3, "io": 3, "physics": 3, "services": 3, "world": 4, "game": 5, "runner": 6}
INCLUDE = re.compile(r'\s*#\s*include\s+"([a-z_]+)/([^"]+)"')


def upward_includes(src):
    found = set()
    for folder in RANK:
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in files:
                path = os.path.join(root, name)
                with open(path, errors="replace") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if m and m.group(1) in RANK and RANK[m.group(1)] > RANK[folder]:
                            found.add((os.path.relpath(path, src), m.group(1) + "/" + m.group(2)))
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
