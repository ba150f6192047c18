#!/usr/bin/env python3
"""The layer checks on small planted trees: each refuses a use that points up
the layers and lets the same use pass where it points down."""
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


if __name__ == "__main__":
    unittest.main()
