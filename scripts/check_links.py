#!/usr/bin/env python3
"""Fails when a folder library reaches a folder above it at link level, or
defines members of a type another folder declares.

Each argument names one folder library: <folder>=<archive>=<linked libraries>
(comma-separated, as CMakeLists.txt links them; entries other than runner_*
are ignored). The layers are those of scripts/layers.py. For each archive the
symbols its objects use but do not define (nm) must be defined by a library
the folder may use: a lower layer, or one of its own layer that it links.
Symbols no folder library defines (the C and C++ runtimes, system
libraries) are fine, and so are the global operator new and delete: the C++
runtime defines them, and core replaces them for the whole program. A link
to a library of a higher layer fails too.
With --src, every member a library defines (functions and static data, not
inline ones) must belong to a type declared in its own folder when the
sources declare that type at all: one type, one home.
Usage: check_links.py [--src <source root>] <folder>=<archive>=<links> ...
"""
import argparse
import collections
import os
import re
import subprocess
import sys

# The build runs these checks from the source tree: leave no bytecode there.
sys.dont_write_bytecode = True
from layers import RANK, is_above  # noqa: E402

UNDEFINED_TYPES = set("Uwv")
# The global operator new, new[], delete and delete[] in all their forms.
GLOBAL_ALLOCATION = re.compile(r"^_Z(?:nw|na|dl|da)")
DECLARATION = re.compile(r'\b(?:class|struct|union)\s+(?:alignas\s*\([^)]*\)\s*)?(?:\[\[[^\]]*\]\]\s*)?'
                         r'([A-Za-z_]\w*)(?:\s+final)?\s*(?::[^;{}()]*)?\{')
SPECIAL = re.compile(r'^(?:vtable|typeinfo|typeinfo name|VTT|construction vtable) for (.+)$')


def read_archive(archive):
    """The external symbols of an archive: {mangled name: type letter} of the
    defined ones, and the set it uses without defining."""
    out = subprocess.run(["nm", "-P", "-g", archive], check=True, capture_output=True, text=True).stdout
    defined, used = {}, set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2 or line.endswith(":"):
            continue
        name, kind = fields[0], fields[1]
        if kind in UNDEFINED_TYPES:
            used.add(name)
        elif kind.isupper() or kind in "ui":
            # A strong definition wins over a weak one of another member.
            if defined.get(name, "W") in "WV":
                defined[name] = kind
    return defined, used - defined.keys()


def demangle(names):
    names = list(names)
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names) + "\n", check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(names, out))


def owner_type(readable):
    """The type a demangled member name belongs to, or None for a free
    function or variable. Template arguments and parameters are dropped."""
    special = SPECIAL.match(readable)
    if special:
        readable = special.group(1) + "::"
    depth, name = 0, []
    for ch in readable:
        if ch in "<(":
            if ch == "(" and depth == 0:
                break
            depth += 1
        elif ch in ">)":
            depth -= 1
        elif depth == 0:
            name.append(ch)
    parts = "".join(name).strip().split("::")
    if len(parts) < 2 or not parts[-2]:
        return None
    return parts[-2].split()[-1] if parts[-2].split() else None


def declared_types(src):
    """{type name: set of folders declaring it} over the sources."""
    homes = collections.defaultdict(set)
    for folder in RANK:
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    with open(os.path.join(root, name), errors="replace") as f:
                        for m in DECLARATION.finditer(f.read()):
                            homes[m.group(1)].add(folder)
    return homes


def parse_libraries(specs):
    libraries = {}
    for spec in specs:
        folder, archive, links = (spec.split("=", 2) + [""])[:3]
        libraries[folder] = (archive, {link[len("runner_"):] for link in links.split(",")
                                       if link.startswith("runner_")})
    return libraries


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--src")
    parser.add_argument("libraries", nargs="+")
    args = parser.parse_args(argv)
    libraries = parse_libraries(args.libraries)
    problems = []

    for folder, (archive, links) in sorted(libraries.items()):
        if folder not in RANK:
            problems.append(f"runner_{folder}: the folder has no layer in scripts/layers.py")
        for link in sorted(links):
            if link in RANK and folder in RANK and is_above(link, folder):
                problems.append(f"runner_{folder} links runner_{link}, a library above its own layer")
        if not os.path.exists(archive):
            problems.append(f"runner_{folder}: {archive} is not built")
    if problems:
        for problem in problems:
            print(problem, file=sys.stderr)
        return 1

    # Each library may use itself, the lower layers and the libraries of its
    # own layer it links (and what those link in turn).
    def reach(folder):
        seen, todo = set(), [folder]
        while todo:
            for link in libraries.get(todo.pop(), (None, set()))[1]:
                if link not in seen and RANK.get(link) == RANK[folder]:
                    seen.add(link)
                    todo.append(link)
        return seen

    tables = {folder: read_archive(archive) for folder, (archive, _) in libraries.items()}
    definers = collections.defaultdict(set)
    for folder, (defined, _) in tables.items():
        for name in defined:
            definers[name].add(folder)

    upward = []
    for folder, (_, used) in sorted(tables.items()):
        allowed = reach(folder) | {folder}
        for name in used:
            where = definers.get(name)
            if not where or GLOBAL_ALLOCATION.match(name) or any(RANK[d] < RANK[folder] or d in allowed for d in where):
                continue
            upward.append((folder, name, sorted(where)))

    strays = []
    if args.src:
        homes = declared_types(args.src)
        for folder, (defined, _) in sorted(tables.items()):
            for name, kind in defined.items():
                if kind not in "WVu":
                    strays.append((folder, name))
    readable = demangle({name for _, name, _ in upward} | {name for _, name in strays})

    for folder, name, where in sorted(upward):
        problems.append(f"runner_{folder} uses {readable[name]}, defined only in "
                        f"{', '.join('runner_' + d for d in where)}, which it may not reach; give "
                        f"runner_{folder} a hook that the higher library fills at start-up")
    if args.src:
        for folder, name in sorted(strays):
            owner = owner_type(readable[name])
            if owner is None or owner not in homes or folder in homes[owner]:
                continue
            problems.append(f"runner_{folder} defines {readable[name]}, a member of {owner}, which "
                            f"{', '.join('src/' + home for home in sorted(homes[owner]))} declares; define a type's members "
                            "in its own folder")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
