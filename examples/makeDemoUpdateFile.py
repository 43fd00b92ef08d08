#!/usr/bin/env python3
"""Writes the update file of the demonstration: an XML update file of
version 2 for reader type 82 (revision 1, assembly 0) with one RF-controller
entry, firmware 03.04.05 for CPU manufacturer 3, chip 6, revision 3 (bit 2
of the revision code) and 512 KB of flash, and an S2 image (S-records with
24-bit addresses) of 4096 random bytes. It uses the file builder of the
tests' generator, so that its checksum comes from the same independent code.

usage: makeDemoUpdateFile.py OUTPUT     writes OUTPUT, prints its manifest
"""
import copy
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "firmware-update"))
import makeXmlUpdateFile as gen  # noqa: E402


def demo_case():
    case = copy.deepcopy(gen.base_case(2))
    case["comment"] = "demonstration update of the RF controller"
    case["reader"] = {"name": "Demo reader", "type": 82, "min": [("RFC", "2.0.0")], "revisions": [1],
                      "assemblies": [0]}
    case["controllers"] = [{"type": 2, "sub": 0, "bank": None, "acc": 0, "rfc": 0, "file": "demo-rfc.s28",
                            "version": "03.04.05",
                            "info": {"maker": 3, "chip": 6, "revision": (4, None), "flash": (512, None)},
                            "checksum": 0, "image": ("s28", 4096, 82)}]
    return case


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with tempfile.TemporaryDirectory() as work:
        gen._work = work
        case = demo_case()
        text, checksum = gen.build(case)
        with open(argv[1], "wb") as f:
            f.write(text)
        sys.stdout.write(gen.manifest(case, checksum))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
