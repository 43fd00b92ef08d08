#!/usr/bin/env python3
"""The check that configured trees batch their sources alike: trees whose
batches match pass (sources generated inside each tree included), and a batch
that lists other sources, or a target with another number of batches, fails
naming the target.

Usage: unityCheckTest.py <source folder>
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SRC = None


def tree(top, name, targets):
    """Writes a build tree <top>/<name> with {target: [batch texts]}."""
    root = os.path.join(top, name)
    for target, texts in targets.items():
        unity = os.path.join(root, target, "Unity")
        os.makedirs(unity)
        for i, text in enumerate(texts):
            with open(os.path.join(unity, f"unity_{i}_cxx.cxx"), "w", encoding="utf-8") as f:
                f.write(text.replace("@TREE@", os.path.realpath(root)))
    return root


def run(*trees):
    p = subprocess.run([sys.executable, str(SRC / "cmake" / "unityCheck.py"), *trees],
                       capture_output=True, text=True)
    return p.returncode, p.stderr


A = '#include "/src/tests/a.cpp"\n#include "/src/tests/b.cpp"\n'
GENERATED = '#include "@TREE@/tests/table.cpp"\n#include "/src/tests/c.cpp"\n'
T = "tests/CMakeFiles/test_x.dir"
L = "reader/CMakeFiles/kelm.dir"


class UnityCheck(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (name, other tree's targets, expected exit code, text in the report)
            ("same batches", {T: [A, GENERATED], L: [A]}, 0, ""),
            ("a target only one tree has", {T: [A, GENERATED]}, 0, ""),
            ("a source left out of a batch",
             {T: ['#include "/src/tests/a.cpp"\n', GENERATED], L: [A]}, 1, T + "/Unity/unity_0_cxx.cxx differs"),
            ("another number of batches", {T: [A, GENERATED, A], L: [A]}, 1, T + ": 2 batches"),
            ("no target in common", {"other.dir": [A]}, 1, "no target with batches in common"),
        ]
        for name, other, code, text in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as top:
                ref = tree(top, "ref", {T: [A, GENERATED], L: [A]})
                got_code, err = run(ref, tree(top, "other", other))
                self.assertEqual(code, got_code, err)
                self.assertIn(text, err)

    def test_reference_without_batches_fails(self):
        with tempfile.TemporaryDirectory() as top:
            os.makedirs(os.path.join(top, "empty"))
            code, err = run(os.path.join(top, "empty"), tree(top, "other", {T: [A]}))
            self.assertEqual(1, code)
            self.assertIn("has no unity batches", err)


if __name__ == "__main__":
    SRC = pathlib.Path(sys.argv.pop(1)).resolve()
    unittest.main()
