#!/usr/bin/env python3
"""Writes the list of the runner's routines that a headless start-up and
short runs execute, which the build places together at the head of the
runner's code (see "startup_order" in CMakeLists.txt).

    python3 tools/startup_order.py BUILD_DIR [LIST]

BUILD_DIR is an optimised build with runner and pkgtool (build-rel); LIST
defaults to tools/startup_order.txt. Each run goes through callgrind: first
the one-line package of bench/processes/startup.sh, then every program of
bench/processes at a small size (the interpreter's loops, calls, built-ins,
strings, arrays and maps). The list names the start-up's routines first,
then those only the other runs reach, each group from the most executed
instructions to the least. Rebuild after writing it: the link reads it.

A name the program no longer has is ignored by the link, and a routine the
list misses stays where the linker puts it: a stale list costs memory at
start-up, never correctness.
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PROCESSES = os.path.join(ROOT, 'bench', 'processes')

# Program of bench/processes -> a small size (its @N@), enough to run every
# routine its loop uses.
SHORT_RUNS = {
    'numeric_loop': 200, 'fib': 8, 'recursive_locals': 8, 'script_calls': 200, 'builtin_calls': 200,
    'string_concat': 200, 'array_fill': 200, 'tak': 3, 'map_grid': 1000, 'string_builtins': 200,
    'hud_line': 200, 'particles': 200,
}

# A symbol name (callgrind names code without one by its address, 0x...) of
# characters the link's section patterns take literally.
PLAIN_NAME = re.compile(r'^[A-Za-z_][A-Za-z0-9_.]*$')


def instantiate(source, size):
    text = open(source).read()
    return text.replace('@N@', str(size)).replace('@LAST@', str(size - 1)).replace('@ROWS@', str(size // 100))


def self_costs(profile, program):
    """Routine name -> instructions executed in it (callees excluded), for
    the routines of `program` in a callgrind file written with
    --compress-strings=no."""
    costs = {}
    in_program = False
    name = None
    after_call = False
    with open(profile) as f:
        for line in f:
            if line.startswith('ob='):
                in_program = os.path.realpath(line[3:].strip()) == program
            elif line.startswith('fn='):
                name = line[3:].strip() if in_program else None
                if name is not None:
                    costs.setdefault(name, 0)
            elif line.startswith('calls='):
                after_call = True  # the next cost line is the call's inclusive cost
            elif line[:1].isdigit() or line[:1] in '+-*':
                if after_call:
                    after_call = False
                elif name is not None:
                    fields = line.split()
                    if len(fields) >= 2:
                        costs[name] += int(fields[1])
    return costs


def profile_run(build, package, work, label):
    runner = os.path.join(build, 'runner')
    out = os.path.join(work, label + '.callgrind')
    subprocess.run(['valgrind', '--tool=callgrind', '--demangle=no', '--compress-strings=no', '--compress-pos=no',
                    '--callgrind-out-file=' + out, runner, '-headless', '-output', os.path.join(work, 'out.txt'),
                    '-game', package], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return self_costs(out, os.path.realpath(runner))


def package(build, work, name, size):
    source = os.path.join(work, '%s_%d.txt' % (name, size))
    with open(source, 'w') as f:
        f.write(instantiate(os.path.join(PROCESSES, name + '.txt'), size))
    win = source[:-4] + '.win'
    subprocess.run([os.path.join(build, 'tools', 'pkgtool'), 'build', source, '-o', win], check=True,
                   stdout=subprocess.DEVNULL)
    return win


def aliases(program):
    """Routine name -> every name the program's symbol table gives its
    address (a constructor's complete and base forms share one body, whose
    section bears the base form's name)."""
    at = {}
    for line in subprocess.run(['nm', '--defined-only', program], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in 'tTWwi':
            at.setdefault(fields[0], []).append(fields[2])
    names = {}
    for group in at.values():
        for name in group:
            names[name] = sorted(group)
    return names


def listing_names(startup, others, same):
    """The names of the list: the start-up's routines, then those only the
    other runs reach, each group from the most instructions to the least
    (equal counts by name), each routine followed by its other names; names
    the link could read as patterns are left out."""
    def ordered(costs):
        return sorted(costs, key=lambda n: (-costs[n], n))

    names = []
    written = set()
    for n in ordered(startup) + ordered({n: c for n, c in others.items() if n not in startup}):
        for name in [n] + same.get(n, []):
            if name not in written and PLAIN_NAME.match(name):
                written.add(name)
                names.append(name)
    return names


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    build = argv[1]
    listing = argv[2] if len(argv) == 3 else os.path.join(HERE, 'startup_order.txt')
    with tempfile.TemporaryDirectory() as work:
        startup = profile_run(build, package(build, work, 'fib', 1), work, 'startup')
        others = {}
        for name, size in sorted(SHORT_RUNS.items()):
            for routine, cost in profile_run(build, package(build, work, name, size), work, name).items():
                others[routine] = others.get(routine, 0) + cost

    names = listing_names(startup, others, aliases(os.path.join(build, 'runner')))
    with open(listing, 'w') as f:
        f.write('# Routines of the runner a headless start-up executes, then those short runs add.\n')
        f.write('# Written by: python3 tools/startup_order.py BUILD_DIR (see CMakeLists.txt).\n')
        for name in names:
            f.write(name + '\n')
    first = sum(1 for n in startup if PLAIN_NAME.match(n))
    rest = sum(1 for n in others if n not in startup and PLAIN_NAME.match(n))
    print('%s: %d start-up routines, %d more from short runs' % (listing, first, rest))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
