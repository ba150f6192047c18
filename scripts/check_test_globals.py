#!/usr/bin/env python3
"""Fails when a test assigns a runtime global itself.

The runtime globals are the g_* names src/ declares at namespace scope
(extern declarations, the inline references into a state struct, plain
definitions). A test sets them through tests/support (harness::RunSettings),
which puts every changed value back when the test ends; a test that assigns
one directly leaves it changed for the tests after it. An assignment is
"=", a compound assignment, or "++"/"--" before or after, on the name itself
or on a member or element of it (g_X.a[1].b += ...). Writes through a pointer
the global holds (g_X->field = ...) are not assignments of the global.

tests/support/ is the one place that assigns them. Files whose direct
assignments are deliberate are listed in scripts/test_globals_exceptions.txt;
a listed file that no longer assigns any must leave the list too.
Usage: check_test_globals.py <source root>
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h")
NAME = re.compile(r"\bg_[A-Za-z0-9_]+")
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# Assignment operators, longest first so that "<<=" is not read as "<".
ASSIGN_OPS = ("<<=", ">>=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "++", "--", "=")


# What strip_code blanks, first match from the left: a preprocessor line (with
# its continuations), comments, raw strings, string and character literals.
# Numbers are matched only so that a digit separator (1'000) is not read as
# the start of a character literal.
LEXEMES = re.compile(
    r"(?P<pre>^[ \t]*#(?:[^\n\\]|\\.)*)"
    r"|(?P<comment>//[^\n]*|/\*.*?(?:\*/|\Z))"
    r'|(?P<raw>(?<![A-Za-z0-9_])(?:u8|u|U|L)?R"(?P<delim>[^ ()\\\t\n]{0,16})\((?P<rawbody>.*?)\)(?P=delim)")'
    r'|(?P<string>"(?:[^"\\\n]|\\.)*"?)'
    r"|(?P<char>'(?:[^'\\\n]|\\.)*'?)"
    r"|(?P<number>(?<![A-Za-z0-9_])\.?[0-9](?:[A-Za-z0-9_.]|'(?=[A-Za-z0-9_]))*)",
    re.MULTILINE | re.DOTALL)
NOT_NEWLINE = re.compile(r"[^\n]")


def blank(text):
    return NOT_NEWLINE.sub(" ", text)


def strip_code(text):
    """text with comments, string and character literals and preprocessor
    lines blanked to spaces (newlines kept, so offsets keep their lines).
    The quotes of a literal stay, so that extern "C" still reads as one."""
    def replace(m):
        kind = m.lastgroup if m.lastgroup not in ("delim", "rawbody") else "raw"
        whole = m.group(0)
        if kind == "number":
            return whole
        if kind in ("pre", "comment"):
            return blank(whole)
        if kind == "raw":
            start, end = m.start("rawbody") - m.start(), m.end("rawbody") - m.start()
            return whole[:start] + blank(whole[start:end]) + whole[end:]
        return whole[0] + blank(whole[1:-1]) + whole[-1] if len(whole) > 1 else whole
    return LEXEMES.sub(replace, text)


def namespace_scope(code):
    """code with the inside of every brace block that is not a namespace (or
    extern "C") blanked: what is left is what is declared at namespace
    scope. The braces stay, as the ends of the statements around them."""
    out = []
    stack = []  # True for a namespace block, False for any other
    last = 0  # the end of the last brace or semicolon
    for m in re.finditer(r"[{};]", code):
        i = m.start()
        piece = code[last:i]
        visible = all(stack)
        out.append(piece if visible else blank(piece))
        c = code[i]
        if c == "{":
            stack.append(visible and bool(re.search(r'(\bnamespace\b[\w\s:]*|\bextern\s*"\s*"\s*)$', piece)))
        elif c == "}" and stack:
            stack.pop()
        out.append(c if c != ";" or visible else " ")
        last = i + 1
    out.append(code[last:] if all(stack) else blank(code[last:]))
    return "".join(out)


def declared_names(text):
    """The g_* names text declares at namespace scope."""
    names = set()
    scope = namespace_scope(strip_code(text))
    for statement in re.split(r"[;{}]", scope):
        # The declarator part: what precedes an initialiser.
        head = re.split(r"(?<![=!<>])=(?!=)", statement, maxsplit=1)[0]
        for m in NAME.finditer(head):
            before = head[:m.start()].rstrip()
            if before.endswith(".") or before.endswith("->"):
                continue
            names.add(m.group(0))
    return names


def runtime_globals(src):
    names = set()
    for root, _, files in os.walk(src):
        for name in files:
            if name.endswith(SOURCE_SUFFIXES):
                with open(os.path.join(root, name), errors="replace") as f:
                    names |= declared_names(f.read())
    return names


def skip_space(code, i):
    while i < len(code) and code[i].isspace():
        i += 1
    return i


def chain_end(code, i):
    """Where the member and element chain starting at i ends (".a", "[..]"),
    or None when it goes on through "->" (a write through a pointer)."""
    n = len(code)
    while True:
        j = skip_space(code, i)
        if code.startswith("->", j):
            return None
        if j < n and code[j] == "." and not code.startswith("...", j):
            m = IDENT.match(code, skip_space(code, j + 1))
            if not m:
                return i
            i = m.end()
        elif j < n and code[j] == "[":
            depth = 0
            k = j
            while k < n:
                if code[k] == "[":
                    depth += 1
                elif code[k] == "]":
                    depth -= 1
                    if depth == 0:
                        break
                k += 1
            i = k + 1
        else:
            return i


def assignments(code, names):
    """(offset, name) of each direct assignment of one of names in code."""
    found = []
    for m in NAME.finditer(code):
        name = m.group(0)
        if name not in names:
            continue
        k = m.start()
        while k > 0 and code[k - 1].isspace():
            k -= 1
        before = code[max(0, k - 2):k]
        if before.endswith(".") or before.endswith("->"):
            continue  # a member that happens to be called g_...
        end = chain_end(code, m.end())
        if end is None:
            continue
        if before.endswith("++") or before.endswith("--"):
            found.append((m.start(), name))
            continue
        j = skip_space(code, end)
        op = next((op for op in ASSIGN_OPS if code.startswith(op, j)), None)
        if op == "=" and code.startswith("==", j):
            op = None
        if op:
            found.append((m.start(), name))
    return found


def read_exceptions(path):
    listed = set()
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    listed.add(line)
    return listed


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    names = runtime_globals(os.path.join(top, "src"))
    listed = read_exceptions(os.path.join(top, "scripts", "test_globals_exceptions.txt"))
    tests = os.path.join(top, "tests")
    support = os.path.join(tests, "support")
    assigning = set()
    ok = True
    for root, dirs, files in os.walk(tests):
        dirs.sort()
        if os.path.abspath(root) == os.path.abspath(support):
            dirs.clear()
            continue
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, top).replace(os.sep, "/")
            with open(path, errors="replace") as f:
                code = strip_code(f.read())
            found = assignments(code, names)
            if found:
                assigning.add(rel)
            if rel in listed:
                continue
            for offset, global_name in found:
                line = code.count("\n", 0, offset) + 1
                print(f"{rel}:{line}: test assigns runtime global {global_name} directly; "
                      "set it through tests/support (harness::RunSettings)", file=sys.stderr)
                ok = False
    for rel in sorted(listed - assigning):
        print(f"scripts/test_globals_exceptions.txt: {rel} no longer assigns a runtime global; drop the line",
              file=sys.stderr)
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
