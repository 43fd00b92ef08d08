#!/usr/bin/env python3
"""The layout forms of genAccessMaps.py: row tables with further columns,
access-id tables, three-digit pages, shared files taken by several models,
left-out names, and the layouts it must refuse.

Usage: genAccessMapsTest.py <path of genAccessMaps.py>
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

GEN = None

ROWS = """# A model

Free text between the tables.

| Page | Byte | Bytes | Bit | Bits | Parameter name | Fixed by |
|---:|---:|---:|---:|---:|---|---|
| 100 | 0 | 1 | 0 | 2 | `Barcode.Aiming` | telling row |
| 8 | 40 | 1 | 0 | 0 | "AirInterface.RFPower" | rule |
"""


def run(files, *extra):
    """Writes the layout files, runs the generator into a temporary folder and
    returns (exit code, stderr, {source name: text})."""
    with tempfile.TemporaryDirectory() as tmp:
        lay = os.path.join(tmp, "layouts")
        out = os.path.join(tmp, "out")
        os.makedirs(os.path.join(lay, "shared"))
        os.makedirs(out)
        for name, text in files.items():
            with open(os.path.join(lay, name), "w", encoding="utf-8") as f:
                f.write(text)
        p = subprocess.run([sys.executable, GEN, "--layouts", lay, "--out", out] + list(extra),
                           capture_output=True, text=True)
        sources = {}
        for n in os.listdir(out):
            with open(os.path.join(out, n), encoding="utf-8") as f:
                sources[n] = f.read()
        return p.returncode, p.stderr, sources


def rows_of(source):
    return dict(re.findall(r'\{"([^"]+)", "([^"]+)"\}', source))


class LayoutForms(unittest.TestCase):
    def test_row_table_with_further_columns_and_three_digit_page(self):
        rc, err, src = run({"M.md": ROWS})
        self.assertEqual(rc, 0, err)
        self.assertEqual(rows_of(src["BuildAccessIdMap_M.cpp"]), {
            "Barcode.Aiming": "03 03 100 00 01 00 02",
            "AirInterface.RFPower": "03 03 08 40 01 00 00",
        })

    def test_access_id_table_shared_file_takes_and_leaves_out(self):
        shared = ("| Key | Access id | What it shows |\n|---|---|---|\n"
                  '| "Barcode.Light" | "03 03 100 00 01 02 02" | shares a byte |\n'
                  '| `Barcode.ScanTime` | "03 03 97 00 01 00 00" | two-digit page |\n')
        model = ("Takes: shared/CODES\nTakes: A\n"
                 "Leaves out: `Barcode.ScanTime`\nLeaves out: \"AirInterface.RFPower\"\n"
                 "Left out: `Barcode.VideoReverse`\n\n"
                 "| # | Key | Access id |\n|---|---|---|\n"
                 '| 1 | "Barcode.Aiming" | "03 03 100 00 01 00 02" |\n')
        rc, err, src = run({"shared/CODES.md": shared, "A.md": ROWS, "B.md": model})
        self.assertEqual(rc, 0, err)
        self.assertEqual(sorted(src), ["BuildAccessIdMap_A.cpp", "BuildAccessIdMap_B.cpp"])
        self.assertEqual(rows_of(src["BuildAccessIdMap_B.cpp"]), {
            "Barcode.Aiming": "03 03 100 00 01 00 02",
            "Barcode.Light": "03 03 100 00 01 02 02",
        })

    def test_left_out_names_travel_with_the_rows_taken(self):
        # C leaves X.Y out; D takes C and leaves that out too, so it may place X.Y.
        table = "| Page | Byte | Length | Bit | Bits | Parameter |\n|---|---|---|---|---|---|\n"
        rc, err, src = run({"C.md": "Left out: `X.Y`\n\n" + table + "| 2 | 0 | 1 | 0 | 0 | `A.B` |\n",
                            "D.md": "Takes: C\nLeaves out: `X.Y`\n\n" + table + "| 1 | 0 | 1 | 0 | 0 | `X.Y` |\n"})
        self.assertEqual(rc, 0, err)
        self.assertEqual(rows_of(src["BuildAccessIdMap_D.cpp"]),
                         {"A.B": "03 03 02 00 01 00 00", "X.Y": "03 03 01 00 01 00 00"})

    def test_refused_layouts(self):
        table = "| Page | Byte | Length | Bit | Bits | Parameter |\n|---|---|---|---|---|---|\n"
        cases = [
            ("two access ids for one name", ROWS + "| 8 | 41 | 1 | 0 | 0 | `AirInterface.RFPower` | rule |\n"),
            ("a table that makes no rows", "| Page | Parameters | Rows |\n|---|---|---|\n| 8 | 3 | 3 |\n"),
            ("leaves out a name not taken", "Takes: A\nLeaves out: `No.Such.Name`\n"),
            ("left out but in a row", ROWS + "\nLeft out: `Barcode.Aiming`\n"),
            ("takes a missing layout", "Takes: shared/MISSING\n"),
            ("a row for a name left out in a layout taken",
             "Takes: C\n\n" + table + "| 1 | 0 | 1 | 0 | 0 | `X.Y` |\n"),
            ("takes itself", "Takes: B\n"),
            ("byte above 99", table + "| 1 | 100 | 1 | 0 | 0 | `X.Y` |\n"),
            ("page above 999", table + "| 1000 | 0 | 1 | 0 | 0 | `X.Y` |\n"),
            ("access id not written with two digits", '| Key | Access id |\n|---|---|\n| "X.Y" | "03 03 8 40 01 00 00" |\n'),
            ("access id with a page written in three digits below 100", '| Key | Access id |\n|---|---|\n| "X.Y" | "03 03 097 00 01 00 00" |\n'),
            ("name without quotes", table + "| 1 | 0 | 1 | 0 | 0 | X.Y |\n"),
            ("row with a missing cell", table + "| 1 | 0 | 1 | 0 | `X.Y` |\n"),
            ("directive without its colon", "Takes A\n"),
        ]
        for what, text in cases:
            with self.subTest(what):
                rc, err, _ = run({"A.md": ROWS, "B.md": text, "C.md": "Left out: `X.Y`\n"})
                self.assertEqual(rc, 2, what)
                self.assertIn("error:", err)


if __name__ == "__main__":
    GEN = sys.argv.pop(1)
    unittest.main()
