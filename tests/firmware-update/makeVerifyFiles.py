#!/usr/bin/env python3
"""Writes XML update files for the verification tests with the case builder
of makeXmlUpdateFile.py, one file per entry of a JSON object read from
standard input:

    {"<file name>": {"version": 1 or 2, "reader": {...}, "controllers": [...]}, ...}

usage: makeVerifyFiles.py FOLDER < cases.json

"reader" takes the keys of makeXmlUpdateFile's reader table (type, min,
device_id, customer_id, functions, driver, region, ports, fwid, optionals,
revisions, assemblies); only the keys given are written, except that a
version 2 file, which must list reader revisions and assemblies, lists
revision 0 and assembly 0 when the case gives none. Each controller
takes "type" and optionally "bank", "version" and "info" ({"maker", "chip",
"revision": [value, verify], "flash": [value, verify]}, verify null for a
plain element); every controller gets a small S-record image.
"""
import copy
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import makeXmlUpdateFile as mx  # noqa: E402


def controller(row, seed):
    info = row.get("info")
    if info is not None:
        info = {"maker": info["maker"], "chip": info["chip"], "revision": tuple(info.get("revision", [0, "0"])),
                "flash": tuple(info.get("flash", [0, "0"]))}
    return {"type": row["type"], "sub": 0, "bank": row.get("bank"), "acc": 0, "rfc": 0, "file": None,
            "version": row.get("version", "01.00.00"), "info": info, "checksum": 0,
            "image": ("s37", 64, 100 + seed)}


def case(row):
    c = mx.base_case(row.get("version", 2))
    reader = {"name": "Verify reader"}
    reader.update(copy.deepcopy(row["reader"]))
    reader["min"] = [tuple(m) for m in reader.get("min", [])]
    if c["version"] == 2:
        reader.setdefault("revisions", [0])
        reader.setdefault("assemblies", [0])
    c["reader"] = reader
    c["controllers"] = [controller(s, i) for i, s in enumerate(row.get("controllers", []))]
    return c


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    rows = json.load(sys.stdin)
    with tempfile.TemporaryDirectory() as work:
        mx._work = work
        for name, row in rows.items():
            text, _ = mx.build(case(row))
            with open(os.path.join(argv[1], name), "wb") as f:
                f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
