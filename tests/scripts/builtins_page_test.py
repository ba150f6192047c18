#!/usr/bin/env python3
"""The check of tools/builtins_page.py fails on a page that is not what the
runtime registers: a registered name left out, a name the runtime does not
have, an argument count or a key code changed; it fails too when a built-in
has fewer argument names than the most arguments it takes, or names are
given for a built-in the runtime does not have, even on a page written from
them; and passes on the pages as written.
Usage: builtins_page_test.py <list_builtins program> <source root>
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True


def check(root, lister, script):
    r = subprocess.run([sys.executable, script, "--check", "--lister", lister, "--root", root],
                       capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def main():
    lister, source = sys.argv[1], sys.argv[2]
    script = os.path.join(source, "tools", "builtins_page.py")
    failures = []
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "docs"))
        os.makedirs(os.path.join(root, "tools"))
        for part in ("docs/builtins.md", "docs/input.md", "tools/builtin_descriptions.txt",
                     "tools/builtin_arguments.txt"):
            shutil.copy(os.path.join(source, part), os.path.join(root, part))
        builtins = os.path.join(root, "docs", "builtins.md")
        keys = os.path.join(root, "docs", "input.md")
        with open(builtins, encoding="utf-8") as f:
            page = f.read()
        with open(keys, encoding="utf-8") as f:
            input_page = f.read()

        code, out = check(root, lister, script)
        if code != 0:
            failures.append("the pages as written fail the check:\n" + out)

        def changed(path, original, old, new, what, expect):
            if old not in original:
                failures.append("%s: the page has no %r to change" % (what, old))
                return
            with open(path, "w", encoding="utf-8") as f:
                f.write(original.replace(old, new, 1))
            code, out = check(root, lister, script)
            if code == 0:
                failures.append(what + ": the check passed")
            elif expect not in out:
                failures.append("%s: the check does not name %r:\n%s" % (what, expect, out))
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)

        row = next(l for l in page.splitlines() if l.startswith("| `ds_map_add("))
        changed(builtins, page, row + "\n", "", "a registered name left out", "ds_map_add")
        changed(builtins, page, row + "\n", row + "\n" + row.replace("ds_map_add", "ds_map_made_up") + "\n",
                "a name the runtime does not have", "ds_map_made_up")
        abs_row = next(l for l in page.splitlines() if l.startswith("| `abs("))
        changed(builtins, page, abs_row, abs_row.replace(" | 1 | ", " | 2 | ", 1), "an argument count changed", "abs")
        changed(keys, input_page, "| `vk_left` | 37 |", "| `vk_left` | 38 |", "a key code changed", "vk_left")
        changed(keys, input_page, "| `vk_f12` | 123 |\n", "", "a key left out", "vk_f12")

        # Argument names: fewer than a row takes (a fixed count, the count an
        # own check records, the larger list of a built-in whose kinds of
        # package differ), or for a name the runtime does not have. The page
        # written from them fails the check all the same.
        arguments = os.path.join(root, "tools", "builtin_arguments.txt")
        with open(arguments, encoding="utf-8") as f:
            names = f.read()
        for old, new, expect in (
                ("\nmake_colour_rgb  red, green, blue\n", "\nmake_colour_rgb  red, green\n",
                 "too few argument names: make_colour_rgb has 2, takes up to 3"),
                ("\nmake_colour_rgb  red, green, blue\n", "\n",
                 "too few argument names: make_colour_rgb has 0, takes up to 3"),
                ("\ncamera_create_view  x, y, width, height, angle, target, speed_x, speed_y, border_x, border_y\n",
                 "\ncamera_create_view  x, y, width\n",
                 "too few argument names: camera_create_view has 3, takes up to 4"),
                ("; file_name, frames, precise, transparent, smooth, preload, x_origin, y_origin\n", "\n",
                 "too few argument names: sprite_add has 6, takes up to 8"),
                ("\nabs  x\n", "\nabs  x\nabs_made_up  x\n",
                 "argument names for a built-in the runtime does not register: abs_made_up")):
            if old not in names:
                failures.append("builtin_arguments.txt has no %r to change" % old)
                continue
            with open(arguments, "w", encoding="utf-8") as f:
                f.write(names.replace(old, new, 1))
            for mode in ("--write", "--check"):
                r = subprocess.run([sys.executable, script, mode, "--lister", lister, "--root", root],
                                   capture_output=True, text=True)
                if r.returncode == 0 or expect not in r.stdout:
                    failures.append("%s with %r: %s does not fail naming it:\n%s" % (mode, new, mode, r.stdout + r.stderr))
            with open(arguments, "w", encoding="utf-8") as f:
                f.write(names)
            with open(builtins, "w", encoding="utf-8") as f:
                f.write(page)

        # --write, as the page says to run it after adding a built-in, puts a
        # page that lacks rows back whole and leaves the rest of input.md be.
        with open(builtins, "w", encoding="utf-8") as f:
            f.write(page.replace(row + "\n", ""))
        with open(keys, "w", encoding="utf-8") as f:
            f.write(input_page.replace("| `vk_f12` | 123 |\n", ""))
        r = subprocess.run([sys.executable, script, "--write", "--lister", lister, "--root", root],
                           capture_output=True, text=True)
        for path, original in ((builtins, page), (keys, input_page)):
            with open(path, encoding="utf-8") as f:
                if r.returncode != 0 or f.read() != original:
                    failures.append("--write did not give back %s whole:\n%s" % (path, r.stdout + r.stderr))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
