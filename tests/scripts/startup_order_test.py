#!/usr/bin/env python3
"""The start-up order list's writer: the instructions each routine of the
runner executes itself, read from a callgrind profile (the routines of other
objects and the costs of calls left out), the other names of a routine's
body read from a program's symbols, and the list made of them."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import startup_order  # noqa: E402

# A profile as callgrind writes it with --compress-strings=no
# --compress-pos=no: "ob=" names the object of the "fn=" lines after it, a
# "calls=" line is followed by the inclusive cost of that call, which is not
# the caller's own. Every other line with a leading position is a cost.
PROFILE = """version: 1
creator: callgrind-3.19.0
positions: line
events: Ir
summary: 1000

ob=/prog/runner
fl=???
fn=main
0 7
cob=/lib/libc.so.6
cfi=???
cfn=memset
calls=2 0
0 400
0 3
cfn=helper
calls=1 0
0 90
fn=helper
0 60
cob=/lib/libc.so.6
cfn=strlen
calls=1 0
0 30

ob=/lib/libc.so.6
fl=???
fn=memset
0 400
fn=strlen
0 30

ob=/prog/runner
fl=???
fn=helper
0 5
fn=cold_path
0 0
"""


class SelfCosts(unittest.TestCase):
    def test_own_instructions_of_the_program_routines(self):
        with tempfile.TemporaryDirectory() as work:
            os.makedirs(os.path.join(work, "prog"))
            text = PROFILE.replace("/prog/", work + "/prog/")
            path = os.path.join(work, "profile")
            with open(path, "w") as f:
                f.write(text)
            costs = startup_order.self_costs(path, os.path.join(work, "prog", "runner"))
        # main: 7 + 3 of its own (the 400 and 90 are its calls); helper: 60
        # in its first block and 5 in the second (the 30 is strlen's);
        # cold_path ran (it has a block) but cost nothing; memset and strlen
        # belong to libc.
        self.assertEqual(costs, {"main": 10, "helper": 65, "cold_path": 0})


class ListingNames(unittest.TestCase):
    def test_order_of_the_list(self):
        # (start-up costs, other runs' costs, other names, expected list)
        cases = [
            # Start-up first, most instructions first, equal counts by name.
            ({"b": 5, "a": 5, "c": 9}, {}, {}, ["c", "a", "b"]),
            # The other runs add only what start-up did not run, after it,
            # whatever their counts.
            ({"s": 1}, {"s": 100, "x": 50, "y": 70}, {}, ["s", "y", "x"]),
            # A body's other names follow the name profiled, once each.
            ({"_ZN1AC1Ev": 3, "f": 2}, {"_ZN1AC2Ev": 1},
             {"_ZN1AC1Ev": ["_ZN1AC1Ev", "_ZN1AC2Ev"], "_ZN1AC2Ev": ["_ZN1AC1Ev", "_ZN1AC2Ev"]},
             ["_ZN1AC1Ev", "_ZN1AC2Ev", "f"]),
            # Names a linker script would read as patterns or words are left
            # out; split-off parts keep their suffixes.
            ({"0x00000000001234": 9, "f(int)": 8, "g.cold": 7, "h.part.0": 6, "a*b": 5}, {}, {},
             ["g.cold", "h.part.0"]),
        ]
        for startup, others, same, expected in cases:
            with self.subTest(startup=startup, others=others):
                self.assertEqual(startup_order.listing_names(startup, others, same), expected)


@unittest.skipUnless(shutil.which("c++") and shutil.which("nm"), "needs a C++ compiler and nm")
class Aliases(unittest.TestCase):
    def test_constructor_forms_share_their_names(self):
        source = ("struct Box { Box(int v); int v; };\n"
                  "Box::Box(int v) : v(v * 3) {}\n"
                  "int Solo(int x) { return x + 1; }\n")
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "box.cpp"), "w") as f:
                f.write(source)
            obj = os.path.join(work, "box.o")
            subprocess.run(["c++", "-O2", "-c", os.path.join(work, "box.cpp"), "-o", obj], check=True)
            same = startup_order.aliases(obj)
        # The complete-object constructor (C1) and the base one (C2) are one
        # body under two names; a plain function has only its own.
        self.assertEqual(same["_ZN3BoxC1Ei"], ["_ZN3BoxC1Ei", "_ZN3BoxC2Ei"])
        self.assertEqual(same["_ZN3BoxC2Ei"], ["_ZN3BoxC1Ei", "_ZN3BoxC2Ei"])
        self.assertEqual(same["_Z4Soloi"], ["_Z4Soloi"])


if __name__ == "__main__":
    unittest.main()
