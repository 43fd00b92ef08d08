#!/usr/bin/python3
"""Outside reference for the XML layer tests: Python's strict UTF-8 codec and
xml.etree.ElementTree.

Texts travel as hex of their UTF-8 bytes, fields separated by tabs.

  decode            stdin: one hex byte string a line; prints "ok <code points>" or "err"
  encode            stdin: code points (hex, blank separated) a line; prints "ok <hex bytes>" or "err"
  dump FILE         prints one line per element in document order:
                    depth, tag, text, then name=value pairs of the attributes
  write FILE MODE   stdin: lines as printed by dump; writes them as a document,
                    MODE "compact" or "indent"
"""
import sys
import xml.etree.ElementTree as ET


def hx(text):
    return text.encode("utf-8").hex()


def unhx(field):
    return bytes.fromhex(field).decode("utf-8")


def decode():
    for line in sys.stdin:
        try:
            text = bytes.fromhex(line.strip()).decode("utf-8", "strict")
            print("ok " + " ".join("%x" % ord(c) for c in text))
        except UnicodeDecodeError:
            print("err")


def encode():
    for line in sys.stdin:
        try:
            text = "".join(chr(int(c, 16)) for c in line.split())
            print("ok " + text.encode("utf-8", "strict").hex())
        except (ValueError, OverflowError, UnicodeEncodeError):
            print("err")


def dump(path):
    def walk(elem, depth):
        text = elem.text or ""
        if len(elem) and not text.strip():
            text = ""
        fields = [str(depth), hx(elem.tag), hx(text)]
        fields += [hx(k) + "=" + hx(v) for k, v in elem.attrib.items()]
        print("\t".join(fields))
        for child in elem:
            walk(child, depth + 1)

    walk(ET.parse(path).getroot(), 0)


def write(path, mode):
    stack = []
    root = None
    for line in sys.stdin:
        fields = line.rstrip("\n").split("\t")
        depth = int(fields[0])
        attrs = dict((unhx(k), unhx(v)) for k, v in (f.split("=") for f in fields[3:]))
        if depth == 0:
            elem = root = ET.Element(unhx(fields[1]), attrs)
        else:
            elem = ET.SubElement(stack[depth - 1], unhx(fields[1]), attrs)
        text = unhx(fields[2])
        if text:
            elem.text = text
        del stack[depth:]
        stack.append(elem)
    tree = ET.ElementTree(root)
    if mode == "indent":
        ET.indent(tree)
    tree.write(path, encoding="utf-8", xml_declaration=True)


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "decode":
        decode()
    elif cmd == "encode":
        encode()
    elif cmd == "dump":
        dump(sys.argv[2])
    elif cmd == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        sys.exit(2)
