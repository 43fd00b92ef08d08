#!/usr/bin/env python3
"""Writes an update container from its documented layout, with struct and
hashlib alone, so that the container tests read a file that the SDK's own
writer and hash had no part in.

usage: makeContainer.py OUTPUT [VARIANT [KEY=VALUE ...]]

VARIANT:
  two-images   (default) a header and two images
  zero-length  image 0 announces ImageLength 0
  short-hash   image 0 carries an ImageHash of 63 digits
  huge-length  image 0 announces 2**40 bytes, far beyond the file
  no-images    a header section only

Each KEY=VALUE replaces the value of a [HEADER] key, IMAGE<n>.KEY=VALUE that
of a key of image n; the value is written as given (quotes included).
"""
import hashlib
import struct
import sys

IMAGE0 = bytes((i * 7 + 3) & 0xFF for i in range(1000))
IMAGE1 = b"second image\x00\xff" * 3


OVERRIDES = {}


def section(name, entries):
    entries = [(key, OVERRIDES.get((name, key), value)) for key, value in entries]
    body = "".join("%s=%s\n" % (key, value) for key, value in entries)
    return "[%s]\n%s\n" % (name, body)


def header():
    return section("HEADER", [
        ("Vendor", '"Test  Vendor Two"'),
        ("ReaderType", "1234567"),
        ("ReaderRevisions", "1;2;3"),
        ("ReaderAssemblies", "7"),
        ("DeviceId", "0012ABCD"),
        ("CustomerId", "4294967295"),
        ("ReaderFunction", "5"),
        ("TransponderDriver", "6"),
        ("UhfRegion", "-3"),
        ("PortTypes", "USB;LAN"),
        ("RequiredUpdateLibrary", "01.02.03"),
    ])


def image(n, data, length, digest, version, name, controller, bank, minimum, maker, chip, revision, flash):
    return section("IMAGE%d" % n, [
        ("ImageLength", str(length)),
        ("ImageHash", digest),
        ("ImageVersion", version),
        ("ImageFilename", '"%s"' % name),
        ("ControllerType", str(controller)),
        ("BankNo", str(bank)),
        ("MinCurrentImageVersion", minimum),
        ("ManufacturerId", str(maker)),
        ("ChipTypeId", str(chip)),
        ("RevisionCode", str(revision)),
        ("FlashSize", str(flash)),
    ])


def main():
    out = sys.argv[1]
    variant = sys.argv[2] if len(sys.argv) > 2 else "two-images"
    for argument in sys.argv[3:]:
        key, value = argument.split("=", 1)
        name, key = key.split(".", 1) if "." in key else ("HEADER", key)
        OVERRIDES[(name, key)] = value
    digest0 = hashlib.sha256(IMAGE0).hexdigest().upper()
    length0 = len(IMAGE0)
    if variant == "zero-length":
        length0 = 0
    elif variant == "short-hash":
        digest0 = digest0[:63]
    elif variant == "huge-length":
        length0 = 1 << 40
    text = header()
    blobs = b""
    if variant != "no-images":
        text += image(0, IMAGE0, length0, digest0, "02.10.00-rc1", "rfc fw.bin", 2, 1, "01.00.00", 17, -1, 3, 1048576)
        text += image(1, IMAGE1, len(IMAGE1), hashlib.sha256(IMAGE1).hexdigest().upper(), "-.-.-", "fpga.bit",
                      1, -1, "-.-.-", -1, -1, -1, 0)
        blobs = IMAGE0 + IMAGE1
    info = text.encode("ascii") + b"\x00"
    fields = struct.pack(">IIII", 1, 0, 128, len(info)) + bytes(80)
    digest = hashlib.sha256(fields + info).digest()
    with open(out, "wb") as f:
        f.write(digest + fields + info + blobs)


if __name__ == "__main__":
    main()
