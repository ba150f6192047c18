#!/usr/bin/env python3
"""The source checks on small planted trees: each layer check refuses a use
that points up the layers and lets the same use pass where it points down;
the test globals check refuses a test's own assignment of a runtime global
and lets the forms that are not one pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


def run(script, *args):
    result = subprocess.run([sys.executable, os.path.join(SCRIPTS, script), *args], capture_output=True, text=True)
    return result.returncode, result.stderr


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class IncludeCheck(unittest.TestCase):
    # (including folder, include line, refused)
    CASES = [
        ("world", '#include "game/instance.h"', True),
        ("world", "#include <game/instance.h>", True),
        ("io", "  #  include <runner/entry.h>", True),
        ("graphics", '#include "data/ds_map.h"', False),  # same layer
        ("game", "#include <world/room_services.h>", False),
        ("world", "#include <vector>", False),
        ("world", "#include <boost/geometry.hpp>", False),
        # A subfolder belongs to its folder's layer.
        ("graphics/gl", '#include "world/room.h"', True),
        ("graphics/gl", '#include "platform/gl_functions.h"', False),
    ]

    def test_upward_includes_in_either_form_are_refused(self):
        for folder, line, refused in self.CASES:
            with self.subTest(folder=folder, line=line), tempfile.TemporaryDirectory() as top:
                write(os.path.join(top, "src", folder, "user.cpp"), line + "\nint x;\n")
                code, err = run("check_layers.py", top)
                self.assertEqual(code, 1 if refused else 0, err)
                if refused:
                    self.assertIn(f"src/{folder}/user.cpp: includes {line.split('include')[1].strip()[1:-1]}", err)


class LinkCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.top = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def archive(self, folder, source, language="c"):
        """librunner_<folder>.a of one object compiled from source."""
        suffix = ".c" if language == "c" else ".cpp"
        path = os.path.join(self.top, folder + suffix)
        write(path, source)
        compiler = "cc" if language == "c" else "c++"
        subprocess.run([compiler, "-c", path, "-o", path + ".o"], check=True)
        lib = os.path.join(self.top, f"librunner_{folder}.a")
        subprocess.run(["ar", "rcs", lib, path + ".o"], check=True)
        return lib

    def check(self, *specs, src=None):
        args = (["--src", src] if src else []) + list(specs)
        return run("check_links.py", *args)

    def test_a_call_into_a_higher_layer_is_refused_and_named(self):
        world = self.archive("world", "int game_score(void);\nint world_total(void) { return game_score() + 1; }\n")
        game = self.archive("game", "#include <stdio.h>\nint game_score(void) { puts(\"x\"); return 2; }\n")
        code, err = self.check(f"world={world}=runner_graphics", f"game={game}=runner_world")
        self.assertEqual(code, 1)
        self.assertIn("runner_world uses game_score, defined only in runner_game", err)
        self.assertNotIn("puts", err)  # the C library's symbols are no library's

    def test_calls_down_the_layers_pass(self):
        world = self.archive("world", "int world_total(void) { return 1; }\n")
        game = self.archive("game", "int world_total(void);\nint game_score(void) { return world_total(); }\n")
        code, err = self.check(f"world={world}=", f"game={game}=runner_world")
        self.assertEqual(code, 0, err)

    def test_same_layer_uses_need_a_link(self):
        data = self.archive("data", "int input_key(void);\nint data_key(void) { return input_key(); }\n")
        inputs = self.archive("input", "int input_key(void) { return 3; }\n")
        code, err = self.check(f"data={data}=runner_script,runner_input", f"input={inputs}=runner_script")
        self.assertEqual(code, 0, err)
        code, err = self.check(f"data={data}=runner_script", f"input={inputs}=runner_script")
        self.assertEqual(code, 1)
        self.assertIn("runner_data uses input_key, defined only in runner_input", err)

    def test_a_link_up_the_layers_is_refused(self):
        world = self.archive("world", "int world_total(void) { return 1; }\n")
        code, err = self.check(f"world={world}=runner_game")
        self.assertEqual(code, 1)
        self.assertIn("runner_world links runner_game", err)

    def test_a_type_is_defined_in_the_folder_that_declares_it(self):
        src = os.path.join(self.top, "src")
        write(os.path.join(src, "world", "room.h"), "class alignas(8) CRoom {\n public:\n  void Make();\n};\n")
        write(os.path.join(src, "game", "chain.h"), "struct Chain final {\n  void Link();\n};\n")
        body = "class alignas(8) CRoom { public: void Make(); };\nstruct Chain { void Link(); };\n"
        world = self.archive("world", body + "void CRoom::Make() {}\n", "c++")
        game = self.archive("game", body + "void Chain::Link() {}\n", "c++")
        code, err = self.check(f"world={world}=", f"game={game}=runner_world", src=src)
        self.assertEqual(code, 0, err)
        game = self.archive("game", body + "void Chain::Link() {}\nvoid CRoom::Make() {}\n", "c++")
        world = self.archive("world", "int world_total(void) { return 1; }\n")
        code, err = self.check(f"world={world}=", f"game={game}=runner_world", src=src)
        self.assertEqual(code, 1)
        self.assertIn("runner_game defines CRoom::Make(), a member of CRoom, which src/world declares", err)
        self.assertNotIn("Chain", err)


class TestGlobalsCheck(unittest.TestCase):
    # The runtime globals of the planted src: an extern, a definition, the
    # reference and array-reference forms into a state struct.
    SRC = (
        "#pragma once\n"
        "struct Timer { int paused; int counts[4]; };\n"
        "struct RunState { int score; int touch[4]; Timer* timer; };\n"
        "extern RunState g_RunState;\n"
        "extern Timer g_Timer;\n"
        "inline int& g_Score = g_RunState.score;\n"
        "inline int (&g_Touch)[4] = g_RunState.touch;\n"
        "inline Timer*& g_TimerPtr = g_RunState.timer;\n"
        "void Step() { int g_stepLocal = 0; (void)g_stepLocal; }\n"
    )
    MESSAGE = "test assigns runtime global {} directly; set it through tests/support (harness::RunSettings)"

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.top = self.dir.name
        write(os.path.join(self.top, "src", "core", "state.h"), self.SRC)
        write(os.path.join(self.top, "src", "core", "state.cpp"),
              '#include "core/state.h"\nRunState g_RunState;\nTimer g_Timer;\nint g_Defined = 0;\n')

    def tearDown(self):
        self.dir.cleanup()

    def check_body(self, body, path="tests/x/a_test.cpp"):
        write(os.path.join(self.top, path), "#include \"core/state.h\"\nvoid T() {\n" + body + "\n}\n")
        return run("check_test_globals.py", self.top)

    def test_assignments_in_every_form_are_refused_with_their_line(self):
        # (statement, the global it assigns)
        cases = [
            ("g_Defined = 3;", "g_Defined"),
            ("g_Score += 5;", "g_Score"),
            ("g_Score |= 1;", "g_Score"),
            ("g_Score <<= 1;", "g_Score"),
            ("++g_Score;", "g_Score"),
            ("g_Score--;", "g_Score"),
            ("g_Timer.paused = 1;", "g_Timer"),
            ("g_Touch[3] = 9;", "g_Touch"),
            ("g_RunState.touch[g_Touch[0]] -= 2;", "g_RunState"),
            ("--g_Timer.counts[1];", "g_Timer"),
            ("g_Timer\n    .paused\n    = 1;", "g_Timer"),
            ("g_TimerPtr = nullptr;", "g_TimerPtr"),
            # Literals before it on the line hide nothing after them.
            ("long big = 1'000; g_Score = 2;", "g_Score"),
            ("char quote = '\"'; /* note */ g_Score = 3;", "g_Score"),
        ]
        for statement, name in cases:
            with self.subTest(statement=statement):
                code, err = self.check_body("  int unrelated = 0;\n  " + statement)
                self.assertEqual(code, 1, err)
                self.assertIn("tests/x/a_test.cpp:4: " + self.MESSAGE.format(name), err)
                self.assertEqual(err.count("\n"), 1, err)

    def test_what_is_not_a_direct_assignment_passes(self):
        # (where, body)
        cases = [
            ("tests/support/fakes.h", "g_Score = 5; g_Timer.paused = 1;"),
            ("tests/support/deep/more.cpp", "++g_Touch[0];"),
            ("tests/x/a_test.cpp", "bool same = g_Score == 5; bool other = g_Score != 5; (void)same; (void)other;"),
            ("tests/x/a_test.cpp", "bool small = g_Score <= 5 || g_Score >= 1; (void)small;"),
            ("tests/x/a_test.cpp", "int g_mine = 0; g_mine = 4; ++g_mine; g_stepLocal = 1;"),
            ("tests/x/a_test.cpp", "g_TimerPtr->paused = 1; ++g_TimerPtr->counts[0]; g_RunState.timer->paused = 2;"),
            ("tests/x/a_test.cpp", "int saved = g_Score; Timer t = g_Timer; t.paused = saved; (void)t;"),
            ("tests/x/a_test.cpp", "// g_Score = 5;\n/* g_Timer.paused = 1;\n g_Touch[0]++; */"),
            ("tests/x/a_test.cpp", 'const char* s = "g_Score = 5"; const char* r = R"(g_Score += 1)"; char c = \'=\';'),
            ("tests/x/a_test.cpp", "struct P { int g_Score; } p; p.g_Score = 2;"),
        ]
        for path, body in cases:
            with self.subTest(path=path, body=body):
                try:
                    code, err = self.check_body(body, path)
                    self.assertEqual(code, 0, err)
                finally:
                    os.remove(os.path.join(self.top, path))

    def test_a_listed_file_passes_and_must_leave_the_list_when_it_stops(self):
        exceptions = os.path.join(self.top, "scripts", "test_globals_exceptions.txt")
        write(exceptions, "# deliberate\ntests/x/reset_test.cpp  # dirties the state\n")
        code, err = self.check_body("g_Score = 50;\n  g_Timer.paused = 1;", "tests/x/reset_test.cpp")
        self.assertEqual(code, 0, err)
        # Only the listed file: the same lines elsewhere are refused.
        code, err = self.check_body("g_Score = 50;")
        self.assertEqual(code, 1)
        self.assertIn("tests/x/a_test.cpp:3: " + self.MESSAGE.format("g_Score"), err)
        self.assertNotIn("reset_test", err)
        os.remove(os.path.join(self.top, "tests", "x", "a_test.cpp"))
        self.check_body("int kept = g_Score; (void)kept;", "tests/x/reset_test.cpp")
        code, err = run("check_test_globals.py", self.top)
        self.assertEqual(code, 1)
        self.assertIn("tests/x/reset_test.cpp no longer assigns a runtime global; drop the line", err)


if __name__ == "__main__":
    unittest.main()
