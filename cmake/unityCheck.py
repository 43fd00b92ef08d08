#!/usr/bin/env python3
"""Checks that configured build trees compile their sources in the same batches.

    cmake/unityCheck.py <reference build dir> <build dir>...

Each library and test program compiles its sources in batches (a unity build),
which CMake writes as <target>.dir/Unity/unity_<n>_cxx.cxx when it generates a
tree. Two sources of one batch share their file-local names, so a clash shows
only in the configurations where both land in one batch. When every
configuration batches alike, the one CI compiles proves the others: this
compares the batches of every target that two trees both have and fails on
every difference. Trees must come from the same source folder.
"""
import os
import sys


def batches(tree):
    """Maps '<folder>/<target>.dir' to {batch file name: content}; sources
    generated in the tree are named relative to it."""
    found = {}
    top = os.path.realpath(tree) + os.sep
    for root, _dirs, files in os.walk(tree):
        if os.path.basename(root) != "Unity":
            continue
        target = os.path.relpath(os.path.dirname(root), tree)
        for name in files:
            if name.startswith("unity_") and name.endswith(".cxx"):
                with open(os.path.join(root, name), encoding="utf-8") as f:
                    text = f.read().replace(top, "<build>/")
                found.setdefault(target, {})[name] = text
    return found


def compare(ref_tree, ref, tree, other):
    problems = []
    shared = sorted(set(ref) & set(other))
    for target in shared:
        a, b = ref[target], other[target]
        if sorted(a) != sorted(b):
            problems.append(f"{target}: {len(a)} batches in {ref_tree}, {len(b)} in {tree}")
            continue
        for name in sorted(a):
            if a[name] != b[name]:
                problems.append(f"{target}/Unity/{name} differs between {ref_tree} and {tree}")
    return shared, problems


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    ref_tree = argv[1]
    ref = batches(ref_tree)
    if not ref:
        print(f"unity check: {ref_tree} has no unity batches", file=sys.stderr)
        return 1
    failed = False
    for tree in argv[2:]:
        shared, problems = compare(ref_tree, ref, tree, batches(tree))
        if not shared:
            problems.append(f"{tree} has no target with batches in common with {ref_tree}")
        for p in problems:
            print(f"unity check: {p}", file=sys.stderr)
        failed = failed or bool(problems)
        if not problems:
            print(f"unity check: {tree} batches {len(shared)} targets as {ref_tree} does")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
