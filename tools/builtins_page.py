#!/usr/bin/env python3
"""Writes docs/builtins.md, the list of every built-in function the runtime
registers, and the key-code table of docs/input.md, from what the runtime
itself registers (the list_builtins program), the one-line descriptions of
tools/builtin_descriptions.txt and the argument names of
tools/builtin_arguments.txt.

  builtins_page.py --lister build/list_builtins [--root .] --write
  builtins_page.py --lister build/list_builtins [--root .] --check

--write rewrites the two pages; --check writes nothing and fails (exit 1),
naming what differs, when a page is not what the registered tables give: a
registered name missing from the page, a name the runtime no longer has, an
argument count, a group or a key code that changed. Both fail, naming the
built-in, when a built-in has fewer argument names than the most arguments
it takes, or when the argument names name a built-in the runtime does not
register (--write still writes the pages).

The descriptions file has one entry a line (a line starting with '#' is a
comment):
  NAME  TEXT        the line of one built-in
  PREFIX*  TEXT     the line of every built-in whose name starts with PREFIX
                    (the longest matching prefix wins; a NAME entry beats it)
  group GROUP  TEXT the line of a built-in of the group that nothing above
                    describes, and the group's heading text
  needs PREFIX*  TEXT  what a package must set for those built-ins to act
"""
import argparse
import os
import re
import subprocess
import sys

# The build runs these checks from the source tree: leave no bytecode there.
sys.dont_write_bytecode = True

FORMS = ["newer", "older", "older-general"]
FORM_NEEDS = {
    ("newer",): "`version 2 0 0 0` or later in `general`",
    ("older", "older-general"): "a `version` major below 2",
    ("older",): "a `version` major below 2, the usual general chunk",
    ("older-general",): "a `version` major below 2 and `tag GEN7`",
    ("newer", "older"): "the usual general chunk (not `tag GEN7`)",
}
KEY_TABLE_START = "<!-- key-code table: written by tools/builtins_page.py -->"
KEY_TABLE_END = "<!-- end of the key-code table -->"


def run_lister(lister):
    out = subprocess.run([lister], check=True, capture_output=True, text=True).stdout
    functions = {}  # name -> {form: (group, min, max)}
    order = []  # (group, name) in the order of the newer form, then the rest
    keys = []
    for line in out.splitlines():
        fields = line.split("\t")
        if fields[0] == "function" and len(fields) == 7:
            _, name, group, form, lo, hi, registered = fields
            if name not in functions:
                functions[name] = {}
                order.append(name)
            # A name registered twice in one form keeps its first record, the
            # one the name index finds.
            functions[name].setdefault(form, (group, int(lo), int(hi), int(registered)))
        elif fields[0] == "constant" and len(fields) == 3:
            keys.append((fields[1], int(fields[2])))
        else:
            raise SystemExit("list_builtins printed a line it should not: %r" % line)
    return functions, order, keys


def read_descriptions(path):
    names, prefixes, groups, needs = {}, [], {}, []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 2)
            if parts[0] in ("group", "needs") and len(parts) == 3:
                key, text = parts[1], parts[2]
                if parts[0] == "group":
                    groups[key] = text
                else:
                    needs.append((key.rstrip("*"), text))
                continue
            parts = line.split(None, 1)
            if len(parts) != 2:
                raise SystemExit("%s:%d: an entry is a name or prefix, then its text" % (path, number))
            key, text = parts
            if key.endswith("*"):
                prefixes.append((key[:-1], text))
            else:
                names[key] = text
    prefixes.sort(key=lambda p: -len(p[0]))
    needs.sort(key=lambda p: -len(p[0]))
    return names, prefixes, groups, needs


def read_arguments(path):
    """name -> the lists of its argument names ("..." last for more of the
    one before); a line is NAME  A, B, ... and ";" separates two lists."""
    arguments, problems = {}, []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 1)
            if len(parts) != 2:
                raise SystemExit("%s:%d: a line is a built-in's name, then its arguments" % (path, number))
            name, text = parts
            lists = [[a.strip() for a in names.split(",")] for names in text.split(";")]
            if any(not a or ("..." in a[:-1]) or "" in a for a in lists):
                raise SystemExit("%s:%d: an empty argument name, or \"...\" before the last" % (path, number))
            if name in arguments:
                problems.append("%s has two lines of argument names" % name)
            arguments[name] = lists
    return arguments, problems


def most_arguments(forms):
    """The most arguments any call of the built-in may pass (for one without
    an upper bound: the least it takes, or the count its own check records)."""
    most = 0
    for _, lo, hi, registered in forms.values():
        if lo == 0 and hi < 0 and registered >= 0:
            most = max(most, registered)
        else:
            most = max(most, lo if hi < 0 else hi)
    return most


def argument_problems(functions, arguments):
    problems = []
    for name, forms in functions.items():
        most = most_arguments(forms)
        named = max((len([a for a in names if a != "..."]) for names in arguments.get(name, [[]])), default=0)
        if named < most:
            problems.append("too few argument names: %s has %d, takes up to %d" % (name, named, most))
    for name in arguments:
        if name not in functions:
            problems.append("argument names for a built-in the runtime does not register: %s" % name)
    return problems


def signature(name, forms, arguments):
    """The Name column: the name and its arguments; those a call may leave
    out between brackets (when every kind of package takes the same counts)."""
    lists = arguments.get(name)
    if not lists:
        return "`%s()`" % name
    shapes = {f[1:3] for f in forms.values()}
    optional_from = None
    if len(lists) == 1 and len(shapes) == 1:
        lo, hi = next(iter(shapes))
        if 0 <= lo < hi:
            optional_from = lo
    out = []
    for names in lists:
        if optional_from is not None and optional_from < len(names):
            head, tail = names[:optional_from], names[optional_from:]
            text = ", ".join(head) + ("[, " if head else "[") + ", ".join(tail) + "]"
        else:
            text = ", ".join(names)
        out.append("`%s(%s)`" % (cell(name), text))
    return " or ".join(out)


def describe(name, group, descriptions):
    names, prefixes, groups, _ = descriptions
    if name in names:
        return names[name]
    for prefix, text in prefixes:
        if name.startswith(prefix):
            return text
    return groups.get(group, "")


def counts(lo, hi, registered):
    if lo == 0 and hi < 0 and registered >= 0:
        # Every call reaches a built-in that checks its own count.
        return "own check (%d)" % registered
    if hi < 0:
        return "%d or more" % lo
    return str(lo) if lo == hi else "%d to %d" % (lo, hi)


def cell(text):
    return text.replace("|", "\\|")


def builtins_page(functions, order, descriptions, arguments):
    _, _, groups, needs = descriptions
    # Each name under the group of its first form (the newer one when it has it).
    by_group = {}
    group_order = []
    for name in order:
        forms = functions[name]
        group = forms[next(f for f in FORMS if f in forms)][0]
        if group not in by_group:
            by_group[group] = []
            group_order.append(group)
        by_group[group].append(name)
    lines = [
        "# Built-in functions",
        "",
        "Every built-in function the runtime registers, by group, in the order",
        "start-up registers them (a built-in's id is its place in that order).",
        "The page is written by `tools/builtins_page.py` from what the runtime",
        "registers, the one-line texts of `tools/builtin_descriptions.txt` and",
        "the argument names of `tools/builtin_arguments.txt`; the test",
        "`builtins_page_is_current` fails when a registered name, its argument",
        "counts or its group is not on it, or when a built-in has fewer argument",
        "names than the most arguments it takes. After adding a built-in (and its",
        "line of argument names):",
        "",
        "    cmake --build build --target list_builtins",
        "    python3 tools/builtins_page.py --lister build/list_builtins --write",
        "",
        "Name: the built-in and its arguments, in the order a call passes them;",
        "those between brackets may be left out, `...` stands for any number",
        "more like the one before it, and a built-in whose kinds of package take",
        "different counts shows each list. A colour, wherever a built-in takes",
        "or answers one, is the number 0xBBGGRR: red in the low byte, green in",
        "the middle one, blue in the high one (`make_colour_rgb(255, 0, 0)` is",
        "255, red; `make_colour_rgb(0, 0, 255)` is 0xFF0000, blue); a colour",
        "with alpha is 0xAABBGGRR.",
        "Arguments: the counts a call may pass; a call with another count never",
        "reaches the built-in and reports \"wrong number of arguments\". \"own check",
        "(N)\": every call reaches the built-in, which refuses the counts it does",
        "not take with a message of its own; N is the count the registry records",
        "for it (-1: any). Needs: what a package must set for the built-in to be",
        "there, or to act",
        "([tools/README.md](../tools/README.md#switches-that-choose-a-family-of-built-ins));",
        "empty for a built-in every package has. Some names exist in one kind of",
        "package only (`version 2 0 0 0` or later in `general`, or below it), and",
        "a few take other counts in older packages: both are written in the row.",
        "Names between `@@` are the interpreter's own, called by compiled code.",
        "The key codes of the `vk_` constants are in",
        "[input.md](input.md#key-codes).",
        "",
        "Groups: " + ", ".join("[%s](#%s)" % (g, anchor(g)) for g in group_order) + ".",
        "",
    ]
    for group in group_order:
        lines.append("## " + group)
        lines.append("")
        if group in groups:
            lines.append(groups[group])
            lines.append("")
        lines.append("| Name | Arguments | Needs | What it does or answers |")
        lines.append("|---|---|---|---|")
        for name in by_group[group]:
            forms = functions[name]
            present = tuple(f for f in FORMS if f in forms)
            shapes = {forms[f][1:] for f in present}
            if len(shapes) == 1:
                args = counts(*forms[present[0]][1:])
            else:
                args = "; ".join("%s: %s" % (f, counts(*forms[f][1:])) for f in present)
            need = []
            if present != tuple(FORMS):
                need.append(FORM_NEEDS.get(present, ", ".join(present)))
            for prefix, text in needs:
                if name.startswith(prefix):
                    need.append(text)
                    break
            lines.append("| %s | %s | %s | %s |" % (signature(name, forms, arguments), args, cell("; ".join(need)),
                                                 cell(describe(name, group, descriptions))))
        lines.append("")
    return "\n".join(lines)


def anchor(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def key_table(keys):
    lines = [KEY_TABLE_START, "", "| Constant | Code |", "|---|---|"]
    for name, value in keys:
        lines.append("| `%s` | %d |" % (name, value))
    lines += ["", KEY_TABLE_END]
    return "\n".join(lines)


def with_key_table(page, keys):
    start = page.find(KEY_TABLE_START)
    end = page.find(KEY_TABLE_END)
    if start < 0 or end < start:
        raise SystemExit("docs/input.md has no key-code table between its markers")
    return page[:start] + key_table(keys) + page[end + len(KEY_TABLE_END):]


def differences(old, new):
    """What the new page has that the old one lacks and the other way round,
    line by line (the rows name their built-in first)."""
    old_lines, new_lines = set(old.splitlines()), set(new.splitlines())
    missing = [l for l in new.splitlines() if l not in old_lines]
    extra = [l for l in old.splitlines() if l not in new_lines]
    return missing, extra


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister", required=True)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", action="store_true")
    mode.add_argument("--check", action="store_true")
    args = parser.parse_args()

    functions, order, keys = run_lister(args.lister)
    if not functions or not keys:
        raise SystemExit("list_builtins listed no built-ins or no key codes")
    descriptions = read_descriptions(os.path.join(args.root, "tools", "builtin_descriptions.txt"))
    arguments, problems = read_arguments(os.path.join(args.root, "tools", "builtin_arguments.txt"))
    problems += argument_problems(functions, arguments)
    pages = {}
    builtins_path = os.path.join(args.root, "docs", "builtins.md")
    pages[builtins_path] = builtins_page(functions, order, descriptions, arguments) + "\n"
    input_path = os.path.join(args.root, "docs", "input.md")
    with open(input_path, encoding="utf-8") as f:
        pages[input_path] = with_key_table(f.read(), keys)

    failed = bool(problems)
    for problem in problems:
        print("tools/builtin_arguments.txt: " + problem)
    for path, text in pages.items():
        old = ""
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                old = f.read()
        if old == text:
            continue
        if args.write:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            print("wrote " + os.path.relpath(path, args.root))
            continue
        failed = True
        missing, extra = differences(old, text)
        print("%s is not what the runtime registers; run tools/builtins_page.py --write" %
              os.path.relpath(path, args.root))
        for line in missing[:40]:
            print("  missing: " + line)
        for line in extra[:40]:
            print("  not registered: " + line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
