#!/usr/bin/env python3
"""Fails when a relative link of a Markdown file of the tree names a file
that is not there, or a section (#anchor) that the named Markdown file has no
heading for. Links with a scheme (https:, mailto:) are not followed; build
folders and .git are skipped. Anchors are made from headings as the usual
renderers make them: lower case, punctuation but '-' and '_' dropped, blanks
turned into '-'.
Usage: check_doc_links.py <source root>
"""
import os
import re
import sys

# The build runs these checks from the source tree: leave no bytecode there.
sys.dont_write_bytecode = True

LINK = re.compile(r"\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def anchor(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path, cache):
    if path not in cache:
        found = set()
        fenced = False
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.startswith("```"):
                    fenced = not fenced
                    continue
                m = None if fenced else HEADING.match(line)
                if m:
                    found.add(anchor(m.group(1)))
        cache[path] = found
    return cache[path]


def markdown_files(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d != ".git" and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def broken_links(root):
    cache = {}
    problems = []
    for path in markdown_files(root):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        # Links inside fenced code are code, not links.
        text = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
        for m in LINK.finditer(text):
            target = m.group(1)
            if SCHEME.match(target):
                continue
            name, _, section = target.partition("#")
            full = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
            where = os.path.relpath(path, root)
            if not os.path.exists(full):
                problems.append(f"{where}: {target}: no such file")
            elif section and full.endswith(".md") and section not in anchors(full, cache):
                problems.append(f"{where}: {target}: no such section")
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = broken_links(sys.argv[1])
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
