#!/usr/bin/env python3
"""The check that library code reads numbers from text only through the one
strict reader: the tree as committed passes; a conversion call added to
library code fails with its file and line, as does an allow-list entry whose
call is gone; calls in tests, in the stand-ins, in comments and in string
literals are not library code.

Usage: numberCheckTest.py <source folder>
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SRC = None
FOLDERS = ("common", "communication", "reader", "xml", "firmware-update")


def check(tree):
    p = subprocess.run([sys.executable, str(SRC / "cmake" / "numberCheck.py"), str(tree)],
                       capture_output=True, text=True)
    return p.returncode, p.stderr


class NumberCheck(unittest.TestCase):
    """Each test adds to a copy of the library folders and takes it away again."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.tree = pathlib.Path(cls.tmp.name)
        for folder in FOLDERS:
            shutil.copytree(SRC / folder, cls.tree / folder)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def add(self, name, text):
        path = self.tree / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        self.addCleanup(path.unlink)

    def test_committed_tree_passes(self):
        self.assertEqual((0, ""), check(SRC))

    def test_calls_in_library_code_are_named_by_file_and_line(self):
        cases = [
            ("communication/devices/extra.cpp", "int f(const char* t) {\n  return (int)strtoul(t, 0, 10);\n}\n",
             "communication/devices/extra.cpp:2: strtoul"),
            ("reader/records/extra.cpp", "#include <string>\nint g(const std::string& t) { return std::stoi(t); }\n",
             "reader/records/extra.cpp:2: stoi"),
            ("common/extra.h", "inline int h(const char* t) { int v; sscanf(t, \"%d\", &v); return v; }\n",
             "common/extra.h:1: sscanf"),
            ("firmware-update/extra.cpp", "long k(const char* t) { return atol (t); }\n",
             "firmware-update/extra.cpp:1: atol"),
            ("xml/extra.cpp", "/* a\n   b */ double d(const char* t) { return strtod(t, nullptr); }\n",
             "xml/extra.cpp:2: strtod"),
        ]
        for name, text, _ in cases:
            self.add(name, text)
        code, err = check(self.tree)
        self.assertEqual(1, code)
        for name, _, expected in cases:
            with self.subTest(name):
                self.assertIn(expected, err)
        self.assertEqual(len(cases), len(err.splitlines()), err)

    def test_a_call_outside_the_allow_listed_file_is_found(self):
        self.add("common/zkOther.cpp", "int v(const char* t) { int n; std::sscanf(t, \"%d\", &n); return n; }\n")
        code, err = check(self.tree)
        self.assertEqual(1, code)
        self.assertIn("common/zkOther.cpp:1: sscanf", err)

    def test_comments_strings_and_other_folders_are_not_library_calls(self):
        self.add("communication/comments.cpp",
                 "// strtol would cut it\n/* sscanf(\"%x\") */\nconst char* t = \"atoi(x)\";\n"
                 "char c = '(';\nint mystrtolike(int);\n")
        self.add("tests/extra.cpp", "int f(const char* t) { return atoi(t); }\n")
        self.add("platform/zkcom/extra.c", "int f(const char* t) { return atoi(t); }\n")
        self.assertEqual((0, ""), check(self.tree))

    def test_an_allowed_call_that_is_gone_is_reported(self):
        path = self.tree / "common" / "zkLoggerBase.cpp"
        kept = path.read_text()
        self.addCleanup(path.write_text, kept)
        path.write_text(kept.replace("std::strtol(", "std::labs("))
        code, err = check(self.tree)
        self.assertEqual(1, code)
        self.assertIn("common/zkLoggerBase.cpp: allowed strtol is no longer called", err)


if __name__ == "__main__":
    SRC = pathlib.Path(sys.argv.pop(1)).resolve()
    unittest.main()
