#!/usr/bin/env python3
"""The link check of the Markdown files on small planted trees: a link to a
missing file or to a section its file has no heading for is refused; files,
sections, links with a scheme, links in fenced code and build folders pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_doc_links.py")

TARGET = """# Title

## What "secure" map files protect

### The `-memlog` option
"""


def check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return result.returncode, result.stderr


class DocLinks(unittest.TestCase):
    # (the linking page's text, refused)
    CASES = [
        ("[a](docs/page.md)", False),
        ("[a](docs/page.md#what-secure-map-files-protect)", False),
        ("[a](docs/page.md#the--memlog-option)", False),
        ("[a](#here)\n\n## Here\n", False),
        ("[a](https://example.org/none.md)", False),
        ("```\n[a](docs/none.md)\n```\n", False),
        ("[a](docs/none.md)", True),
        ("[a](docs/page.md#no-such-heading)", True),
        ("[a](#nowhere)", True),
        ("![frame](docs/missing.png)", True),
    ]

    def test_cases(self):
        for text, refused in self.CASES:
            with self.subTest(text=text):
                code, err = check({"README.md": text, "docs/page.md": TARGET})
                self.assertEqual(code != 0, refused, err)
                if refused:
                    self.assertIn("README.md", err)

    def test_relative_to_the_linking_file_and_build_folders_skipped(self):
        code, err = check({"docs/a.md": "[b](../tools/b.md)", "tools/b.md": "# B\n",
                           "build-x/c.md": "[gone](nowhere.md)"})
        self.assertEqual(code, 0, err)
        code, err = check({"docs/a.md": "[b](tools/b.md)", "tools/b.md": "# B\n"})
        self.assertNotEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
