#!/usr/bin/env python3
"""Generates the access-ID map builders from the layout files.

Each file layouts/<MODEL>.md holds the configuration memory layout of one
reader model; for every such model this script writes
BuildAccessIdMap_<MODEL>.cpp: a constant row table (name, access id) sorted by
name and the builder BuildAccessIdMap_<MODEL>, which empties the map and
inserts the rows. Files in layouts/shared/ hold rows that several models take
and make no builder of their own.

A layout file is Markdown. Headings, paragraphs, lists and blank lines are
free text; what makes rows is:
- a row table, whose header starts with the columns Page, Byte, Length (or
  Bytes), Bit, Bits and Parameter (or Parameter name); further columns, such
  as one naming what fixes a derived row, are not read. Each row holds five
  decimal numbers and the name in backticks or double quotes.
- an access-id table, whose header holds the columns Key and Access id among
  others (a row number, a note). Each row holds the name in backticks or
  double quotes and the access id in double quotes, as "03 03 100 00 01 00 02".
- the line "Takes: <layout>": every row and every left-out name of
  layouts/<layout>.md (a model, or shared/<name>), with what that file takes
  in turn.
- the line "Leaves out: `<name>`": the name is dropped from the rows or the
  left-out names taken; it must be among them.
- the line "Left out: `<name>`": a parameter the model has whose place is
  not known; it is in no row of the map, which this script checks.
Any other table is an error, and so is a name given twice with two access
ids (a name given twice with the same one, say in a row table and in a table
of telling rows, is one row).

The TAVO18 layout places the tag-detect states of LEDs 2 and 3 in page 2,
byte 12, beside the state of LED 1 (bits 2 and 4), so that the three
tag-detect states share one byte as the online and offline states do.

Usage:
  genAccessMaps.py            regenerate the sources beside this script
  genAccessMaps.py --out DIR  write the sources into DIR
  genAccessMaps.py --check    generate into a temporary folder and fail
                              (exit 1) when a committed source differs
  --layouts DIR               read the layout files from DIR instead of
                              layouts/ beside this script
"""

import argparse
import filecmp
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LAYOUT_DIR = os.path.join(HERE, "layouts")
NAME = r"(?:`([A-Za-z0-9_.]+)`|\"([A-Za-z0-9_.]+)\")"
NAME_CELL = re.compile("^" + NAME + "$")
ID_CELL = re.compile(r'^"(\d+(?: \d+){6})"$')
TAKES = re.compile(r"^Takes: ([A-Za-z0-9_]+(?:/[A-Za-z0-9_]+)?)$")
LEAVES_OUT = re.compile("^Leaves out: " + NAME + "$")
LEFT_OUT = re.compile("^Left out: " + NAME + "$")
MODEL = re.compile(r"^[A-Za-z0-9_]+$")
ROW_HEADER = [("page",), ("byte",), ("length", "bytes"), ("bit",), ("bits",),
              ("parameter", "parameter name")]


class LayoutError(Exception):
    pass


def access_id(numbers):
    """The access-id text: 3, 3 and the five numbers, each at least two digits."""
    return " ".join("%02u" % n for n in (3, 3) + tuple(numbers))


def cells_of(line):
    """The cells of a table line "| a | b |", trimmed."""
    return [c.strip() for c in line.strip()[1:-1].split("|")]


def name_of(cell):
    m = NAME_CELL.match(cell)
    return (m.group(1) or m.group(2)) if m else None


def table_kind(header):
    """'rows' or 'ids' for the two tables that make rows, else None."""
    low = [c.lower() for c in header]
    if len(low) >= 6 and all(low[i] in ROW_HEADER[i] for i in range(6)):
        return "rows"
    if "key" in low and "access id" in low:
        return "ids"
    return None


def check_numbers(where, numbers):
    page, rest = numbers[0], numbers[1:]
    if page > 999 or any(n > 99 for n in rest):
        raise LayoutError("%s: number out of range" % where)


class Layout:
    """The rows of one layout file: {name: numbers} in file order."""

    def __init__(self):
        self.rows = {}
        self.left_out = []

    def add(self, where, name, numbers):
        old = self.rows.get(name)
        if old is not None and old != numbers:
            raise LayoutError("%s: %s given twice with two access ids" % (where, name))
        self.rows.setdefault(name, numbers)


def layout_path(ref):
    return os.path.join(LAYOUT_DIR, *ref.split("/")) + ".md"


def set_layout_dir(path):
    global LAYOUT_DIR
    LAYOUT_DIR = os.path.abspath(path)


def parse_layout(path, seen=()):
    """Returns the Layout of one file, with what it takes."""
    if path in seen:
        raise LayoutError("%s: takes itself" % path)
    if not os.path.exists(path):
        raise LayoutError("%s: no such layout" % path)
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    out, taken, leaves = Layout(), Layout(), []
    kind = None  # the table being read: 'rows', 'ids' or None outside tables
    for no, line in enumerate(lines, start=1):
        where = "%s:%d" % (path, no)
        text = line.strip()
        if not text.startswith("|"):
            kind = None
            m = TAKES.match(text)
            if m:
                other = parse_layout(layout_path(m.group(1)), seen + (path,))
                for name, numbers in other.rows.items():
                    taken.add(where, name, numbers)
                taken.left_out += other.left_out
                continue
            m = LEAVES_OUT.match(text)
            if m:
                leaves.append((where, m.group(1) or m.group(2)))
                continue
            m = LEFT_OUT.match(text)
            if m:
                out.left_out.append((where, m.group(1) or m.group(2)))
            elif text.startswith(("Takes", "Leaves out", "Left out")):
                raise LayoutError("%s: bad line %r" % (where, line))
            continue
        cells = cells_of(text)
        if kind is None:
            kind = table_kind(cells)
            if kind is None:
                raise LayoutError("%s: a table that makes no rows: %r" % (where, line))
            kind = (kind, cells)
            continue
        if all(re.match(r"^:?-+:?$", c) for c in cells):
            continue
        if len(cells) != len(kind[1]):
            raise LayoutError("%s: %d cells, the header has %d" % (where, len(cells), len(kind[1])))
        if kind[0] == "rows":
            if not all(re.match(r"^\d+$", c) for c in cells[:5]) or name_of(cells[5]) is None:
                raise LayoutError("%s: not a layout row: %r" % (where, line))
            numbers = tuple(int(c) for c in cells[:5])
            name = name_of(cells[5])
        else:
            low = [c.lower() for c in kind[1]]
            name = name_of(cells[low.index("key")])
            m = ID_CELL.match(cells[low.index("access id")])
            if name is None or not m:
                raise LayoutError("%s: not an access-id row: %r" % (where, line))
            seven = tuple(int(x) for x in m.group(1).split())
            if seven[:2] != (3, 3) or m.group(1) != access_id(seven[2:]):
                raise LayoutError("%s: access id not in the written form: %r" % (where, line))
            numbers = seven[2:]
        check_numbers(where, numbers)
        out.add(where, name, numbers)
    for where, name in leaves:
        kept = [x for x in taken.left_out if x[1] != name]
        if name in taken.rows:
            del taken.rows[name]
        elif len(kept) < len(taken.left_out):
            taken.left_out = kept
        else:
            raise LayoutError("%s: %s is not among the rows taken" % (where, name))
    for name, numbers in taken.rows.items():
        out.add(path, name, numbers)
    out.left_out += [x for x in taken.left_out if x[1] not in [y[1] for y in out.left_out]]
    for where, name in out.left_out:
        if name in out.rows:
            raise LayoutError("%s: %s is left out but has a row" % (where, name))
    return out


def parse_rows(path):
    """Returns [(name, (page, byte, length, bit, bits))] of a layout."""
    return list(parse_layout(path).rows.items())


def render(model, rows):
    ordered = sorted(rows, key=lambda r: r[0].encode("utf-8"))
    out = []
    out.append("// Generated by genAccessMaps.py from layouts/%s.md; do not edit." % model)
    out.append("// Access-ID map of the %s reader: parameter name to access id." % model)
    out.append("")
    out.append('#include "AccessMapBuilders.h"')
    out.append("")
    out.append("namespace KELM {")
    out.append("namespace Internal {")
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append("// Sorted by name, byte-wise.")
    out.append("const AccessIdRow kRows[] = {")
    for name, numbers in ordered:
        out.append('    {"%s", "%s"},' % (name, access_id(numbers)))
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("void BuildAccessIdMap_%s(std::map<std::string, std::string>& accessIdMap)" % model)
    out.append("{")
    out.append("    fillAccessIdMap(accessIdMap, kRows, sizeof(kRows) / sizeof(kRows[0]));")
    out.append("}")
    out.append("")
    out.append("}  // namespace Internal")
    out.append("}  // namespace KELM")
    return "\n".join(out) + "\n"


def models():
    names = sorted(f[:-3] for f in os.listdir(LAYOUT_DIR) if f.endswith(".md"))
    for n in names:
        if not MODEL.match(n):
            raise LayoutError("bad layout file name %s.md" % n)
    return names


def source_name(model):
    return "BuildAccessIdMap_%s.cpp" % model


def generate(out_dir):
    written = []
    for model in models():
        rows = parse_rows(os.path.join(LAYOUT_DIR, model + ".md"))
        path = os.path.join(out_dir, source_name(model))
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(render(model, rows))
        written.append(source_name(model))
    return written


def check():
    with tempfile.TemporaryDirectory() as tmp:
        names = generate(tmp)
        stale = [n for n in names
                 if not os.path.exists(os.path.join(HERE, n))
                 or not filecmp.cmp(os.path.join(tmp, n), os.path.join(HERE, n), shallow=False)]
    for n in stale:
        print("out of date: %s (run genAccessMaps.py)" % n)
    if not stale:
        print("%d generated sources up to date" % len(names))
    return 1 if stale else 0


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    g = p.add_mutually_exclusive_group()
    g.add_argument("--out", help="folder to write the sources into")
    g.add_argument("--check", action="store_true", help="compare with the committed sources")
    p.add_argument("--layouts", help="folder of the layout files")
    a = p.parse_args()
    if a.layouts:
        set_layout_dir(a.layouts)
    try:
        if a.check:
            return check()
        for n in generate(a.out or HERE):
            print(n)
        return 0
    except LayoutError as e:
        print("error: %s" % e, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
