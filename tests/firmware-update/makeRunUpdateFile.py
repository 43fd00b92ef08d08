#!/usr/bin/env python3
"""Writes an XML update file of version 2 for one reader type with the
controller entries given on the command line, through the file builder of
makeXmlUpdateFile.py, and prints its manifest. The file is for reader
revisions 0, 1 and 2 and for the reader assembly that the high byte of the
reader type names.

usage: makeRunUpdateFile.py [--keep-binaries] [--cpu MAKER,CHIP,FLASH] [--functions N] [--min KIND:VERSION]
                            [--edit OLD=>NEW ...] OUTPUT READER-TYPE [ENTRY ...]

ENTRY is TYPE:FORMAT:SIZE, FORMAT one of s28, s37, ihex: an image of that
format made from SIZE random bytes (seeded by the entry's position); FORMAT
"bin" stores the random bytes themselves as the image. FORMAT "void" makes
an entry whose data text holds a single Base64 character and padding, which
carries no whole byte, under the data-length of the image it replaced;
FORMAT "long" an entry whose data text holds an S37 image and one line end
more, under the data-length of the image without it. FORMAT "parts" makes
an entry of partitions 0, 1, ... of random bytes stored as they are, SIZE
their sizes joined by "+" (1500+1200); FORMAT "joined" an entry whose image
is two S28 texts one after the other, as cat joins them, the first closed
by an S8 record, SIZE their binary sizes joined by "+".

--functions and --min give the reader element a reader-functions element
and a min-firmware-version element (RFC:1.0.0). --edit replaces the first
OLD in the written text by NEW, after the file checksum is computed over
the values as written before the edit.

--keep-binaries writes the random bytes of entry i to OUTPUT.i.bin as well,
for a comparison with what reaches a reader's flash.

--cpu gives every RF-controller entry (type 2) the CPU manufacturer id,
chip type id and flash size in KB; its revision code is not checked.
"""
import base64
import copy
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import makeXmlUpdateFile as gen  # noqa: E402

gen.TOOLS["bin"] = "cp {in} {out}"


def entry(position, text):
    kind, fmt, size = text.split(":")
    c = {"type": int(kind), "sub": 0, "bank": None, "acc": 0, "rfc": 0, "file": None,
         "version": "01.02.%02d" % position, "info": None, "checksum": 0}
    if fmt == "parts":
        c["partitions"] = [(no, ("bin", int(n), 7000 + 10 * position + no)) for no, n in enumerate(size.split("+"))]
    elif fmt == "joined":
        c["image"] = ("s28", int(size.split("+")[0]), 7000 + position)
        c["joined"] = ("s28", int(size.split("+")[1]), 7500 + position)
    else:
        c["image"] = ("s37" if fmt in ("void", "long") else fmt, int(size), 7000 + position)
    return c, fmt


def main(argv):
    keep = len(argv) > 1 and argv[1] == "--keep-binaries"
    if keep:
        argv = argv[:1] + argv[2:]
    cpu = None
    if len(argv) > 2 and argv[1] == "--cpu":
        maker, chip, flash = (int(v) for v in argv[2].split(","))
        cpu = {"maker": maker, "chip": chip, "revision": (0, "0"), "flash": (flash, None)}
        argv = argv[:1] + argv[3:]
    reader_more = {}
    edits = []
    while len(argv) > 2 and argv[1] in ("--functions", "--min", "--edit"):
        if argv[1] == "--functions":
            reader_more["functions"] = int(argv[2])
        elif argv[1] == "--min":
            reader_more["min"] = [tuple(argv[2].split(":"))]
        else:
            old, new = argv[2].split("=>")
            edits.append(gen.replace_bytes(old.encode(), new.encode()))
        argv = argv[:1] + argv[3:]
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    with tempfile.TemporaryDirectory() as work:
        gen._work = work
        case = copy.deepcopy(gen.base_case(2))
        reader_type = int(argv[2])
        case["reader"] = {"type": reader_type, "revisions": [0, 1, 2], "assemblies": [reader_type >> 8 & 0xFF]}
        case["reader"].update(reader_more)
        case["controllers"] = []
        for position, text in enumerate(argv[3:]):
            controller, fmt = entry(position, text)
            if cpu is not None and controller["type"] == 2:
                controller["info"] = cpu
            case["controllers"].append(controller)
            if fmt == "joined":
                # The data element holds both texts under their joint length.
                first, second = gen.make_cached(controller["image"]), gen.make_cached(controller["joined"])
                joined = first + b"S804000000FB\n" + second
                controller["declared"] = len(joined)
                case["edits"].append(gen.replace_bytes(b"<data>" + base64.b64encode(first) + b"</data>",
                                                       b"<data>" + base64.b64encode(joined) + b"</data>"))
            if fmt in ("void", "long"):
                image = gen.make_cached(controller["image"])
                stored = b"<data>" + base64.b64encode(image) + b"</data>"
                edited = b"A===" if fmt == "void" else base64.b64encode(image + b"\n")
                case["edits"].append(gen.replace_bytes(stored, b"<data>" + edited + b"</data>"))
        case["edits"] += edits
        text, checksum = gen.build(case)
        if keep:
            for position, controller in enumerate(case["controllers"]):
                shapes = [controller["image"]] if "image" in controller else [p[1] for p in controller["partitions"]]
                with open("%s.%d.bin" % (argv[1], position), "wb") as f:
                    f.write(b"".join(gen._image_cache[shape][1] for shape in shapes))
        with open(argv[1], "wb") as f:
            f.write(text)
        sys.stdout.write(gen.manifest(case, checksum))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
