#!/usr/bin/env python3
"""The README check of the install check: the README as committed passes, and
a README that does not begin with its title, that holds a note meant for the
project's workers or that lost an example program fails, each with its
reason.

Usage: readmeCheckTest.py <source folder>
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SRC = None


def check(readme_text):
    """Runs the check on the text as README; returns (exit code, stderr)."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "README.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(readme_text)
        p = subprocess.run([sys.executable, str(SRC / "cmake" / "readmeCheck.py"), str(SRC), path],
                           capture_output=True, text=True)
        return p.returncode, p.stderr


class ReadmeCheck(unittest.TestCase):
    def setUp(self):
        self.readme = (SRC / "README.md").read_text()

    def test_committed_readme_passes(self):
        self.assertEqual((0, ""), check(self.readme))

    def test_refused_readmes(self):
        title, rest = self.readme.split("\n", 1)
        example = (SRC / "examples" / "using" / "transceive.c").read_text()
        cases = [
            ("a note above the title",
             "<!-- Coordinator's note, and not part of the " "README: never commit this block. -->\n\n" + self.readme,
             "does not begin with its title"),
            ("an HTML comment further down", title + "\n" + rest.replace("\n\n", "\n\n<!-- draft -->\n\n", 1),
             "holds an HTML comment"),
            ("a note in plain words", self.readme + "\nThis is not part of the " "README: delete before merging.\n",
             "note for the project's workers"),
            ("a commit rule", title + "\n\nNever commit this block.\n" + rest, "note for the project's workers"),
            ("the title without its blank", "#VARQ\n" + rest, "does not begin with its title"),
            ("a blank line first", "\n" + self.readme, "does not begin with its title"),
            ("an example changed", self.readme.replace(example, example.replace("answer", "reply")),
             "lacks examples/using/transceive.c"),
        ]
        for name, text, reason in cases:
            with self.subTest(name):
                rc, err = check(text)
                self.assertEqual(1, rc)
                self.assertIn(reason, err)


if __name__ == "__main__":
    SRC = pathlib.Path(sys.argv.pop(1)).resolve()
    unittest.main()
