#!/usr/bin/env python3
"""Independent reader of the reader configuration file, for the tests.

check FILE     -- checks the layout and prints one line per page block:
                  "<name> <blocks> <size> <page>,<page>,..."; exit 1 on a fault.
write FILE TYPE ENTRY...
               -- writes a file for reader type TYPE; each ENTRY is
                  "E:<blocks>:<size>" or "R:<blocks>:<size>" opening a block,
                  followed by "<page>=<hex bytes>" entries of that block.
"""
import re
import sys
import xml.etree.ElementTree as ET

HEADER = ["document-type", "document-version", "reader-family", "reader-name", "reader-type",
          "device-id", "communication-mode", "bus-address", "com-port", "host-address",
          "port-number", "comment", "program-name", "program-version", "kelm-version", "date",
          "reader-info"]
REQUIRED = ["document-type", "document-version", "reader-family", "reader-name", "reader-type",
            "device-id", "program-name", "program-version", "kelm-version", "date"]
NAMES = {"E": "Reader EEPROM-Parameter", "R": "Reader RAM-Parameter"}


def fail(msg):
    print("FAULT: " + msg)
    sys.exit(1)


def check(path):
    raw = open(path, "rb").read()
    if raw.startswith(b"\xef\xbb\xbf"):
        fail("byte-order mark")
    if b"\r" in raw:
        fail("carriage return")
    first = raw.split(b"\n", 1)[0]
    if first != b'<?xml version="1.0" encoding="utf-8" standalone="yes"?>':
        fail("declaration line %r" % first)
    root = ET.fromstring(raw)
    if root.tag != "ARVO":
        fail("root " + root.tag)
    children = list(root)
    if not children or children[0].tag != "file-header":
        fail("file-header is not the first child")
    tags = [e.tag for e in children[0]]
    if tags != [t for t in HEADER if t in tags] or any(t not in HEADER for t in tags):
        fail("header order %r" % tags)
    for t in REQUIRED:
        if t not in tags:
            fail("header lacks " + t)
    if children[0].find("document-type").text != "Reader Configuration File":
        fail("document-type")
    if children[0].find("document-version").text != "1.0":
        fail("document-version")
    for block in children[1:]:
        if block.tag != "data-array":
            fail("unexpected " + block.tag)
        if list(block.attrib) != ["name", "blocks", "size"]:
            fail("data-array attributes %r" % list(block.attrib))
        size = int(block.get("size"))
        pages = []
        for cfg in block:
            m = re.fullmatch(r"CFG(0|[1-9][0-9]*)", cfg.tag)
            if not m:
                fail("page element " + cfg.tag)
            page = int(m.group(1))
            if pages and page <= pages[-1]:
                fail("pages out of order")
            if page >= int(block.get("blocks")):
                fail("page beyond blocks")
            if list(cfg.attrib) != ["b%d" % i for i in range(size)]:
                fail("page %d attributes %r" % (page, list(cfg.attrib)))
            values = list(cfg.attrib.values())
            if any(not re.fullmatch(r"[0-9A-F]{2}", v) for v in values):
                fail("page %d byte text" % page)
            if values[-2:] != ["00", "00"]:
                fail("page %d padding" % page)
            if len(cfg) or (cfg.text or "").strip():
                fail("page %d not empty" % page)
            pages.append(page)
        print("%s %s %d %s" % (block.get("name"), block.get("blocks"), size, ",".join(map(str, pages))))


def write(path, reader_type, entries):
    root = ET.Element("ARVO")
    header = ET.SubElement(root, "file-header")
    for tag, value in [("document-type", "Reader Configuration File"), ("document-version", "1.0"),
                       ("reader-family", "PEXO"), ("reader-type", reader_type),
                       ("program-name", "table writer"), ("program-version", "2.5")]:
        ET.SubElement(header, tag).text = value
    block = None
    for entry in entries:
        if entry[:2] in ("E:", "R:"):
            kind, blocks, size = entry.split(":")
            block = ET.SubElement(root, "data-array", {"name": NAMES[kind], "blocks": blocks, "size": size})
            continue
        page, data = entry.split("=")
        data = bytes.fromhex(data)
        attrs = {"b%d" % i: "%02X" % b for i, b in enumerate(data)}
        attrs["b%d" % len(data)] = "00"
        attrs["b%d" % (len(data) + 1)] = "00"
        ET.SubElement(block, "CFG" + page, attrs)
    text = ET.tostring(root, encoding="unicode")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write('<?xml version="1.0" encoding="utf-8" standalone="yes"?>\n' + text + "\n")


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "check":
        check(sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        fail("usage")
