#!/usr/bin/env python3
"""Writes XML update files of version 1 and 2 from a table of cases, with
xml.etree, base64 and crcmod alone, so that the tests read files that the
SDK's own writer, Base64 and CRC had no part in. Controller images are
S-record or Intel HEX files that objcopy or srec_cat make from random
binaries.

usage: makeXmlUpdateFile.py OUTPUT CASE     writes OUTPUT, prints a manifest
       makeXmlUpdateFile.py --list          the case names, one a line
       makeXmlUpdateFile.py --check FILE   reads a file back with xml.etree
                                            and prints the same manifest for
                                            what it holds (exit 1 if it is
                                            not well-formed)

The manifest (standard output) is one "key=value" line per value the file
gives a reader: the header, the reader element (only what is present), and
per controller i "controller.i.*" in file order; images as
"controller.i.image.*" or "controller.i.partition.N.*" with "sha256" of the
image text (what the Base64 decodes to), "size" of that text, "format"
(s28, s37, ihex) and "binary.sha256" / "binary.size" of the random binary
the image was made from. "checksum" is the file checksum written.

The checksum is the CRC-16 of the file format (reflected polynomial 0x8408,
no final XOR) from the start value below, over the values in the order the
file format fixes, then over the checksum key.
"""
import base64
import copy
import hashlib
import os
import random
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import crcmod

CHECKSUM_START = 0xB5A3
CHECKSUM_KEY = b"Qm7vKe2x"
DOC_TYPE = "Reader Firmware Update File"
VENDOR = "VARQ SYSTEMS AG"

KINDS = {"FPGA": 1, "RFC": 2, "ACC": 3, "BL": 4, "KB": 5, "SCR": 7, "WLAN": 8}
PORTS = {"Serial": 0x01, "Serial_RS4xx": 0x02, "TCP": 0x04, "LAN": 0x04, "WLAN": 0x08, "USB": 0x10,
         "Bluetooth": 0x20}

_crc = crcmod.mkCrcFun(0x11021, initCrc=CHECKSUM_START, rev=True, xorOut=0)


class Crc:
    def __init__(self):
        self.value = CHECKSUM_START

    def text(self, t):
        self.value = _crc(t.encode("utf-8") if isinstance(t, str) else t, self.value)

    def number(self, n):
        self.value = _crc((n & 0xFFFFFFFF).to_bytes(4, "little"), self.value)


def leading_number(text):
    """The decimal number at the start of a text, 0 without one."""
    text = text.lstrip(" \t\r\n")
    digits = ""
    for c in text:
        if not c.isdigit() or not c.isascii():
            break
        digits += c
    return int(digits) & 0xFFFFFFFF if digits else 0


def packed_version(text):
    parts = []
    for field in text.split(".")[:3]:
        if not field or not field[0].isdigit():
            break
        parts.append(leading_number(field) & 0xFF)
        if not field.isdigit():
            break
    parts += [0] * (3 - len(parts))
    return (parts[0] << 16) | (parts[1] << 8) | parts[2]


# ---- images -----------------------------------------------------------------------

TOOLS = {
    "s37": "objcopy -I binary -O srec --srec-forceS3 {in} {out}",
    "s28": "srec_cat {in} -binary -o {out} -Motorola -address-length=3",
    "ihex": "objcopy -I binary -O ihex {in} {out}",
}


def make_image(shape, work):
    """(image text bytes, binary bytes) of an image shape (format, size, seed)."""
    fmt, size, seed = shape
    binary = random.Random(seed).randbytes(size)
    with open(os.path.join(work, "in.bin"), "wb") as f:
        f.write(binary)
    # Run in the work folder with plain names: the S0 record of objcopy names
    # its input, and the file then does not depend on the folder.
    subprocess.run(TOOLS[fmt].format(**{"in": "in.bin", "out": "out.txt"}), shell=True, check=True, cwd=work)
    with open(os.path.join(work, "out.txt"), "rb") as f:
        return f.read(), binary


# ---- the table ----------------------------------------------------------------------

def base_reader(version):
    r = {
        "name": "Test reader",
        "type": 1234567,
        "min": [("RFC", "3.1"), ("FPGA", "1.2.3"), ("RFC", "4.0.0")],
        "device_id": 0x12ABCD,
        "customer_id": 4294967295,
        "functions": 5,
        "driver": 6,
        "region": 3,
        "ports": ["USB", "Bluetooth"],
        "fwid": "fw-ident-7",
        "optionals": ["first", "second"],
    }
    if version == 2:
        r["revisions"] = [1, 2, 255]
        r["assemblies"] = [7]
    return r


def controllers():
    return [
        {"type": 2, "sub": 1, "bank": None, "acc": 0, "rfc": 1, "file": "rfc.s19", "version": "03.01.07",
         "info": None, "checksum": 123456, "image": ("s37", 3001, 11)},
        {"type": 1, "sub": 0, "bank": 2, "acc": 1, "rfc": 0, "file": None, "version": "01.00.00",
         "info": {"maker": 9, "chip": 0x1234, "revision": (5, None), "flash": (512, "0")},
         "checksum": 4294967295, "partitions": [(0, ("s28", 777, 21)), (1, ("ihex", 2049, 22))]},
        {"type": 2, "sub": 2, "bank": None, "acc": 0, "rfc": 0, "file": "second.hex", "version": "v2 beta",
         "info": {"maker": 1, "chip": 2, "revision": (3, "1"), "flash": (4096, None)},
         "checksum": 0, "image": ("ihex", 64, 31)},
    ]


def base_case(version):
    return {
        "version": version,
        "root": "VARQ" if version == 2 else "ARVO",
        "doc_version": "2.0" if version == 2 else "1.3",
        "min_tool": "10.1",
        "vendor": VENDOR,
        "comment": "made by the test generator",
        "reader": base_reader(version),
        "controllers": controllers(),
        "key": CHECKSUM_KEY,
        "edits": [],  # functions on the text of the file
        "reader_edits": [],  # functions on the reader element
        "controller_edits": [],  # functions on the list of controller elements
        "wrap": False,  # Base64 over several lines
    }


def edit_lines(fn):
    def apply(text):
        return fn(text)
    return apply


def pad_to_lines(count):
    """Blank lines before the root's end tag until the file has count lines."""
    def apply(text):
        lines = text.count(b"\n")
        end = text.rindex(b"</")
        return text[:end] + b"\n" * (count - lines) + text[end:]
    return apply


def move_before(name, before):
    def apply(reader):
        item = reader.find(name)
        reader.remove(item)
        index = list(reader).index(reader.find(before))
        reader.insert(index, item)
    return apply


def add_device_id_first():
    # A device-id before the minimum versions: the reader has passed it by
    # the time it looks for one.
    def apply(reader):
        item = ET.Element("device-id")
        item.text = "99"
        index = list(reader).index(reader.find("reader-type")) + 1
        reader.insert(index, item)
    return apply


def replace_bytes(old, new, count=1):
    def apply(text):
        assert old in text, old
        return text.replace(old, new, count)
    return apply


def case_table():
    cases = {}
    for v in (1, 2):
        p = "v%d-" % v
        minimum = "min-firmware-version" if v == 2 else "firmware-version"
        base = base_case(v)
        cases[p + "full"] = base

        c = base_case(v)
        c["controllers"] = []
        c["reader"] = {"type": 77, "revisions": [1], "assemblies": [1]} if v == 2 else {"type": 77}
        cases[p + "minimal"] = c

        # Partitions written 3, 1, 2 are stored by number.
        c = base_case(v)
        c["controllers"] = [dict(controllers()[1], partitions=[(3, ("s37", 100, 41)), (1, ("s37", 200, 42)),
                                                                (2, ("ihex", 300, 43))])]
        cases[p + "partitions-321"] = c
        # Partitions that declare 0 bytes and carry data: refused with data.
        c = base_case(v)
        c["controllers"] = [dict(controllers()[1], partitions=[(0, ("s28", 50, 51)), (1, ("s28", 60, 52))],
                                 declared=0)]
        cases[p + "partitions-size-0"] = c
        # Partitions that declare 0 bytes and whose data decode to none.
        c = base_case(v)
        c["controllers"][1] = dict(c["controllers"][1], declared=0, partition_text="A===")
        cases[p + "partitions-empty"] = c
        # An image cut by three bytes after the file was made.
        c = base_case(v)
        c["controllers"][0] = dict(c["controllers"][0], declared_extra=3)
        cases[p + "image-cut"] = c
        c = base_case(v)
        c["controllers"] = [dict(controllers()[1], partitions=[(1, ("s37", 10, 61)), (1, ("s37", 11, 62))])]
        cases[p + "partitions-twice"] = c
        c = base_case(v)
        c["controller_edits"] = [lambda cs: cs[1].find("partition").attrib.update({"nr": "0"}) or
                                 cs[1].find("partition").attrib.pop("no")]
        cases[p + "partition-attribute"] = c

        c = base_case(v)
        c["edits"] = [replace_bytes(b"<data>" + base64.b64encode(make_cached(("s37", 3001, 11))).decode().encode()
                                    + b"</data>", b"<data></data>")]
        cases[p + "empty-data"] = c
        c = base_case(v)
        c["controller_edits"] = [lambda cs: cs[2].remove(cs[2].find("firmware-version"))]
        cases[p + "controller-no-version"] = c
        c = base_case(v)
        c["key"] = b"wrong!!!"
        cases[p + "wrong-key"] = c
        c = base_case(v)
        c["key"] = b""
        cases[p + "no-key"] = c

        c = base_case(v)
        c["reader"]["min"] = [("RFC", "3.1"), ("LEDC", "1.0.0")]
        cases[p + "kind-ledc"] = c
        c = base_case(v)
        c["reader_edits"] = [lambda r, m=minimum: r.find(m).attrib.update({"type": "RFC"}) or
                             r.find(m).attrib.pop("controller-type")]
        cases[p + "kind-attribute"] = c
        c = base_case(v)
        c["reader"]["ports"] = ["TCP", "LAN", "Ethernet"]
        cases[p + "ports-words"] = c
        c = base_case(v)
        c["reader_edits"] = [move_before("reader-type", "reader-name")]
        cases[p + "order-type-first"] = c
        c = base_case(v)
        c["reader_edits"] = [add_device_id_first()]
        del c["reader"]["device_id"]
        cases[p + "order-device-id"] = c

        c = base_case(v)
        c["reader"]["region"] = 0
        c["edits"] = [replace_bytes(b"<region>0</region>", b"<region>none</region>")]
        cases[p + "number-no-digits"] = c
        c = base_case(v)
        c["controllers"][2]["info"]["revision"] = (3, ("check", "1"))
        c["controllers"][2]["info"]["flash"] = (4096, "2")
        cases[p + "verify-other"] = c

        c = base_case(v)
        c["wrap"] = True
        cases[p + "wrapped-base64"] = c

        c = base_case(v)
        c["edits"] = [pad_to_lines(150)]
        cases[p + "lines-150"] = c
        c = base_case(v)
        c["edits"] = [pad_to_lines(149)]
        cases[p + "lines-149"] = c
        c = base_case(v)
        c["edits"] = [replace_bytes(("<%s>" % c["root"]).encode(), ('<%s lang="en">' % c["root"]).encode())]
        cases[p + "root-attribute"] = c

        c = base_case(v)
        c["edits"] = [replace_bytes(b"<data>", b"<data>\xff\xfe")]
        cases[p + "bad-utf8-data"] = c
        c = base_case(v)
        c["reader"]["name"] = "name"
        c["edits"] = [replace_bytes(b"<reader-name>name", b"<reader-name>n\xc3\x28me")]
        cases[p + "bad-utf8-line"] = c
        c = base_case(v)
        c["reader"]["optionals"] = ["caf\u00e9 \u20ac \U0001F600"]
        c["controllers"][0]["version"] = "\u00e4.\u00f6"
        cases[p + "utf8-texts"] = c

    c = base_case(2)
    c["min_tool"] = "10.2"
    cases["v2-tool-10.2"] = c
    c = base_case(2)
    c["doc_version"] = "2.1"
    cases["v2-doc-2.1"] = c
    c = base_case(2)
    del c["reader"]["revisions"]
    cases["v2-no-revision"] = c
    c = base_case(1)
    c["doc_version"] = "1.2"
    c["reader"]["ports"] = ["USB", "Bluetooth"]
    cases["v1-doc-1.2"] = c
    c = base_case(1)
    c["doc_version"] = "1.1"
    cases["v1-doc-1.1"] = c
    c = base_case(1)
    c["reader_extra"] = [("reader-revision", "4"), ("reader-assembly", "5")]
    cases["v1-revision-ignored"] = c
    return cases


_image_cache = {}
_work = None


def make_cached(shape):
    if shape not in _image_cache:
        _image_cache[shape] = make_image(shape, _work)
    return _image_cache[shape][0]


# ---- building a file ----------------------------------------------------------------------

def declared_length(c, data):
    """The data-length a controller entry writes for one of its images: the
    image's length unless the case declares another."""
    return c["declared"] if "declared" in c else len(data) + c.get("declared_extra", 0)


def sub(parent, name, text=None, **attrs):
    item = ET.SubElement(parent, name, attrs)
    if text is not None:
        item.text = str(text)
    return item


def b64(data, wrap):
    text = base64.b64encode(data).decode("ascii")
    if wrap:
        text = "\n".join(text[i:i + 60] for i in range(0, len(text), 60))
    return text


def build(case):
    v = case["version"]
    r = case["reader"]
    root = ET.Element(case["root"])
    header = sub(root, "file-header")
    sub(header, "document-type", DOC_TYPE)
    sub(header, "document-version", case["doc_version"])
    if v == 2:
        sub(header, "min-tool-version", case["min_tool"])
    sub(header, "vendor", case["vendor"])
    if v == 2:
        sub(header, "kelm-core-version", "04.06.10")
        sub(header, "kelm-service-version", "10.01.00")
    else:
        sub(header, "kelm-version", "04.06.10")
    sub(header, "date", "2026-12-16")
    sub(header, "time", "06:30:00")
    sub(header, "comment", case["comment"])
    checksum_item = sub(header, "checksum", "0")

    reader = sub(root, "reader")
    if "name" in r:
        sub(reader, "reader-name", r["name"])
    sub(reader, "reader-type", r["type"])
    for word, text in r.get("min", []):
        sub(reader, "min-firmware-version" if v == 2 else "firmware-version", text, **{"controller-type": word})
    for key, name in (("device_id", "device-id"), ("customer_id", "customer-id"), ("functions", "reader-functions"),
                      ("driver", "transponder-driver"), ("region", "region")):
        if key in r:
            sub(reader, name, r[key])
    for word in r.get("ports", []):
        sub(reader, "port-type", word)
    if "fwid" in r:
        sub(reader, "firmware-identifier", r["fwid"])
    for text in r.get("optionals", []):
        sub(reader, "optional", text)
    for value in r.get("revisions", []):
        sub(reader, "reader-revision", value)
    for value in r.get("assemblies", []):
        sub(reader, "reader-assembly", value)
    for name, text in case.get("reader_extra", []):
        sub(reader, name, text)
    for edit in case["reader_edits"]:
        edit(reader)

    items = []
    for c in case["controllers"]:
        item = sub(root, "controller")
        items.append(item)
        sub(item, "controller-type", c["type"])
        sub(item, "controller-sub-type", c["sub"])
        if c["bank"] is not None:
            sub(item, "bank-number", c["bank"])
        sub(item, "acc-reset", c["acc"])
        sub(item, "rfc-reset", c["rfc"])
        if c["file"] is not None:
            sub(item, "firmware-file", c["file"])
        sub(item, "firmware-version", c["version"])
        if c["info"] is not None:
            info = sub(item, "optional-info")
            sub(info, "manufacturer-id", c["info"]["maker"])
            sub(info, "chip-type-id", c["info"]["chip"])
            for name, (value, verify) in (("revision-code", c["info"]["revision"]), ("flashsize", c["info"]["flash"])):
                if verify is None:
                    sub(info, name, value)
                elif isinstance(verify, tuple):
                    sub(info, name, value, **{verify[0]: verify[1]})
                else:
                    sub(info, name, value, verify=verify)
        sub(item, "checksum", c["checksum"])
        if "image" in c:
            data = make_cached(c["image"])
            sub(item, "data-length", declared_length(c, data))
            sub(item, "data", b64(data, case["wrap"]))
        else:
            sub(item, "data-length", 0)
            sub(item, "data", "")
            for no, shape in c["partitions"]:
                data = make_cached(shape)
                part = sub(item, "partition", no=str(no))
                sub(part, "checksum", 1000 + no)
                sub(part, "data-length", declared_length(c, data))
                sub(part, "data", c.get("partition_text", b64(data, case["wrap"])))
    for edit in case["controller_edits"]:
        edit(items)

    checksum = file_checksum(case)
    checksum_item.text = str(checksum)
    ET.indent(root, space="  ")
    # A wrapped Base64 text keeps its own line breaks inside the element.
    body = ET.tostring(root, encoding="unicode")
    text = ('<?xml version="1.0" encoding="utf-8" standalone="yes"?>\n\n'
            "<!-- Firmware update file for the tests -->\n"
            "<!-- written by makeXmlUpdateFile.py -->\n\n" + body + "\n").encode("utf-8")
    for edit in case["edits"]:
        text = edit(text)
    return text, checksum


# ---- what a reader sees, and the checksum over it ---------------------------------------------

def seen(case):
    """The values a reader of the file stores, in the reader's terms."""
    v = case["version"]
    r = case["reader"]
    out = {"readerType": r["type"] & 0xFFFFFFFF, "minVersions": {}, "present": {}}
    for word, text in r.get("min", []):
        kind = KINDS.get(word)
        if kind is not None and kind not in out["minVersions"]:
            out["minVersions"][kind] = packed_version(text)
    for key in ("device_id", "customer_id", "functions", "driver", "region"):
        if key in r:
            out["present"][key] = r[key] & 0xFFFFFFFF
    if "ports" in r:
        mask = 0
        for word in r["ports"]:
            mask |= PORTS.get(word, 0)
        out["ports"] = mask
    if "fwid" in r:
        out["fwid"] = r["fwid"]
    out["optionals"] = list(r.get("optionals", []))
    if v == 2:
        out["revisions"] = [x & 0xFF for x in r.get("revisions", [])]
        out["assemblies"] = [x & 0xFF for x in r.get("assemblies", [])]
    major, minor = (int(x) for x in case["doc_version"].split("."))
    out["docVersion"] = (major << 8) | minor
    tool_major, tool_minor = (int(x) for x in case["min_tool"].split("."))
    out["minToolVersion"] = ((tool_major << 8) | tool_minor) if v == 2 else 0
    return out


def file_checksum(case):
    s = seen(case)
    v = case["version"]
    crc = Crc()
    crc.text(DOC_TYPE)
    crc.number(s["docVersion"])
    if v == 2:
        crc.number(s["minToolVersion"])
    crc.number(s["readerType"])
    if v == 2:
        for x in s["revisions"]:
            crc.number(x)
        for x in s["assemblies"]:
            crc.number(x)
    for kind in sorted(s["minVersions"]):
        p = s["minVersions"][kind]
        crc.text("%02d.%02d.%02d" % (p >> 16, (p >> 8) & 0xFF, p & 0xFF))
    for key in ("device_id", "customer_id", "functions", "driver", "region"):
        if key in s["present"]:
            crc.number(s["present"][key])
    if "ports" in s:
        mask = s["ports"]
        if v == 1 and s["docVersion"] <= 0x0102:
            if mask & 0x03:
                mask = 0
            elif mask & 0x0C:
                mask = 2
            elif mask & 0x10:
                mask = 1
            elif mask & 0x20:
                mask = 3
            else:
                mask = 0xFF
        crc.number(mask)
    for text in s["optionals"]:
        crc.text(text)
    # Ascending controller type; equal types in file order (sorted is stable).
    for c in sorted(case["controllers"], key=lambda c: c["type"]):
        crc.number(c["type"])
        crc.number(c["sub"])
        if c["bank"] is not None:
            crc.number(c["bank"])
        crc.number(1 if c["acc"] else 0)
        crc.number(1 if c["rfc"] else 0)
        crc.number(declared_length(c, make_cached(c["image"])) if "image" in c else 0)
        crc.text(c["version"])
        if "partitions" in c:
            lengths = {}
            for no, shape in c["partitions"]:
                lengths.setdefault(no, declared_length(c, make_cached(shape)))
            for no in sorted(lengths):
                crc.number(lengths[no])
        if c["info"] is not None:
            crc.number(c["info"]["maker"])
            crc.number(c["info"]["chip"])
            for value, verify in (c["info"]["revision"], c["info"]["flash"]):
                if verify in (None, "1"):
                    crc.number(value)
    crc.text(case["key"])
    return crc.value


def manifest(case, checksum):
    s = seen(case)
    lines = ["version=%d" % case["version"], "checksum=%d" % checksum, "docVersion=%d" % s["docVersion"],
             "minToolVersion=%d" % s["minToolVersion"], "readerType=%d" % s["readerType"]]
    for kind in sorted(s["minVersions"]):
        lines.append("minVersion.%d=%d" % (kind, s["minVersions"][kind]))
    names = {"device_id": "deviceId", "customer_id": "customerId", "functions": "readerFunctions",
             "driver": "transponderDriver", "region": "regionCode"}
    for key, value in s["present"].items():
        lines.append("%s=%d" % (names[key], value))
    if "ports" in s:
        lines.append("portTypes=%d" % s["ports"])
    if "fwid" in s:
        lines.append("firmwareIdentifier=%s" % s["fwid"])
    for i, text in enumerate(s["optionals"]):
        lines.append("optional.%d=%s" % (i, text))
    for name in ("revisions", "assemblies"):
        if name in s:
            lines.append("%s=%s" % (name, ",".join(str(x) for x in s[name])))
    lines.append("controllers=%d" % len(case["controllers"]))
    for i, c in enumerate(case["controllers"]):
        k = "controller.%d." % i
        lines += [k + "type=%d" % c["type"], k + "subType=%d" % c["sub"], k + "accReset=%d" % (1 if c["acc"] else 0),
                  k + "rfcReset=%d" % (1 if c["rfc"] else 0), k + "firmwareVersion=%s" % c["version"],
                  k + "checksum=%d" % c["checksum"]]
        if c["bank"] is not None:
            lines.append(k + "bankNumber=%d" % c["bank"])
        if c["file"] is not None:
            lines.append(k + "firmwareFile=%s" % c["file"])
        if c["info"] is not None:
            lines += [k + "manufacturerId=%d" % c["info"]["maker"], k + "chipTypeId=%d" % c["info"]["chip"]]
            for name, (value, verify) in (("revisionCode", c["info"]["revision"]), ("flashSize", c["info"]["flash"])):
                on = verify in (None, "1")
                lines.append(k + "%s=%d" % (name, value if on else 0))
                lines.append(k + "verify%s=%d" % (name[0].upper() + name[1:], 1 if on else 0))
        images = [("image", c["image"])] if "image" in c else [("partition.%d" % no, shape)
                                                              for no, shape in c["partitions"]]
        if "image" in c:
            lines.append(k + "dataLength=%d" % declared_length(c, make_cached(c["image"])))
        else:
            lines.append(k + "dataLength=0")
        for name, shape in images:
            text, binary = make_cached(shape), _image_cache[shape][1]
            q = k + name + "."
            lines += [q + "sha256=" + hashlib.sha256(text).hexdigest(), q + "size=%d" % len(text),
                      q + "format=" + shape[0], q + "binary.sha256=" + hashlib.sha256(binary).hexdigest(),
                      q + "binary.size=%d" % len(binary)]
            if name != "image":
                no = int(name.split(".")[1])
                lines += [q + "checksum=%d" % (1000 + no),
                          q + "dataLength=%d" % declared_length(c, text)]
    return "\n".join(lines) + "\n"


# ---- reading a file back ----------------------------------------------------------------------

def check(path):
    """The manifest of a file read back with xml.etree (values only, no
    images beyond their digests)."""
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        print("not well-formed: %s" % e, file=sys.stderr)
        return 1
    v = 2 if root.find("file-header/min-tool-version") is not None else 1
    header = root.find("file-header")
    out = ["version=%d" % v, "checksum=%d" % leading_number(header.findtext("checksum") or "")]
    major, minor = (int(x) for x in header.findtext("document-version").split("."))
    out.append("docVersion=%d" % ((major << 8) | minor))
    if v == 2:
        major, minor = (int(x) for x in header.findtext("min-tool-version").split("."))
        out.append("minToolVersion=%d" % ((major << 8) | minor))
    else:
        out.append("minToolVersion=0")
    out.append("documentType=%s" % header.findtext("document-type"))
    out.append("vendor=%s" % header.findtext("vendor"))
    reader = root.find("reader")
    out.append("readerType=%d" % leading_number(reader.findtext("reader-type")))
    kinds = {}
    for item in reader.findall("min-firmware-version" if v == 2 else "firmware-version"):
        kind = KINDS[item.get("controller-type")]
        kinds.setdefault(kind, packed_version(item.text or ""))
    for kind in sorted(kinds):
        out.append("minVersion.%d=%d" % (kind, kinds[kind]))
    for tag, name in (("device-id", "deviceId"), ("customer-id", "customerId"), ("reader-functions", "readerFunctions"),
                      ("transponder-driver", "transponderDriver"), ("region", "regionCode")):
        if reader.find(tag) is not None:
            out.append("%s=%d" % (name, leading_number(reader.findtext(tag))))
    ports = reader.findall("port-type")
    if ports:
        out.append("portTypes=%d" % sum({PORTS.get(p.text or "", 0) for p in ports}))
    if reader.find("firmware-identifier") is not None:
        out.append("firmwareIdentifier=%s" % (reader.findtext("firmware-identifier") or ""))
    for i, item in enumerate(reader.findall("optional")):
        out.append("optional.%d=%s" % (i, item.text or ""))
    if v == 2:
        for tag, name in (("reader-revision", "revisions"), ("reader-assembly", "assemblies")):
            out.append("%s=%s" % (name, ",".join(str(leading_number(x.text) & 0xFF) for x in reader.findall(tag))))
    items = root.findall("controller")
    out.append("controllers=%d" % len(items))
    for i, c in enumerate(items):
        k = "controller.%d." % i
        for tag, name in (("controller-type", "type"), ("controller-sub-type", "subType"), ("acc-reset", "accReset"),
                          ("rfc-reset", "rfcReset")):
            value = leading_number(c.findtext(tag))
            out.append(k + "%s=%d" % (name, (1 if value else 0) if name.endswith("Reset") else value))
        out.append(k + "firmwareVersion=%s" % (c.findtext("firmware-version") or ""))
        out.append(k + "checksum=%d" % leading_number(c.findtext("checksum")))
        if c.find("bank-number") is not None:
            out.append(k + "bankNumber=%d" % leading_number(c.findtext("bank-number")))
        if c.find("firmware-file") is not None:
            out.append(k + "firmwareFile=%s" % (c.findtext("firmware-file") or ""))
        info = c.find("optional-info")
        if info is not None:
            out.append(k + "manufacturerId=%d" % leading_number(info.findtext("manufacturer-id")))
            out.append(k + "chipTypeId=%d" % leading_number(info.findtext("chip-type-id")))
            for tag, name in (("revision-code", "RevisionCode"), ("flashsize", "FlashSize")):
                item = info.find(tag)
                first = list(item.attrib.items())[:1]
                on = not first or first[0] == ("verify", "1")
                out.append(k + "%s=%d" % (name[0].lower() + name[1:], leading_number(item.text or "") if on else 0))
                out.append(k + "verify%s=%d" % (name, 1 if on else 0))
        length = leading_number(c.findtext("data-length"))
        out.append(k + "dataLength=%d" % length)
        if length != 0:
            data = base64.b64decode(c.findtext("data") or "")
            out += [k + "image.sha256=" + hashlib.sha256(data).hexdigest(), k + "image.size=%d" % len(data)]
        for part in c.findall("partition"):
            q = k + "partition.%s." % part.get("no")
            data = base64.b64decode(part.findtext("data") or "")
            out += [q + "sha256=" + hashlib.sha256(data).hexdigest(), q + "size=%d" % len(data),
                    q + "checksum=%d" % leading_number(part.findtext("checksum")),
                    q + "dataLength=%d" % leading_number(part.findtext("data-length"))]
    sys.stdout.write("\n".join(out) + "\n")
    return 0


def main(argv):
    global _work
    if len(argv) == 2 and argv[1] == "--list":
        with tempfile.TemporaryDirectory() as _work:
            print("\n".join(sorted(case_table())))
        return 0
    if len(argv) == 3 and argv[1] == "--check":
        return check(argv[2])
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with tempfile.TemporaryDirectory() as _work:
        cases = case_table()
        if argv[2] not in cases:
            sys.stderr.write("unknown case %s\n" % argv[2])
            return 2
        case = copy.deepcopy(cases[argv[2]])
        text, checksum = build(case)
        with open(argv[1], "wb") as f:
            f.write(text)
        sys.stdout.write(manifest(case, checksum))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
