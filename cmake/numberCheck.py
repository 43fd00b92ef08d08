#!/usr/bin/env python3
"""Checks that the libraries read numbers from text only through the one
strict reader (common/zkNumber.h): any call of the C and C++ conversions
(strto*, ato*, std::sto*, the scanf family, from_chars) in library code is
named by file and line, unless the allow-list below gives the file and the
call with the reason it stays.

Library code is every C and C++ source and header under common/,
communication/, reader/, xml/ and firmware-update/. Not checked: tests/,
fuzz/, bench/, examples/ and platform/ (the stand-ins for the device
libraries, which are not part of the SDK). Comments and string literals are
skipped.

Usage: numberCheck.py <source folder>
Exits with 1 and the findings on standard error when a call is found.
"""

import pathlib
import re
import sys

LIBRARY_FOLDERS = ("common", "communication", "reader", "xml", "firmware-update")
SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp"}

CALL = re.compile(r"\b(strto[a-z]*|ato(?:i|l|ll|f)|sto(?:i|l|ul|ll|ull|f|d|ld)|v?f?sscanf|v?f?scanf|from_chars)\s*\(")

# (file, call): why it stays. Each reads a text whose own rules read a number
# at the start of a longer text (a version "1.2.3-rc1", a list of numbers,
# a configuration value that counts as 0 when it is none), which is not one
# whole value of a field.
ALLOWED = {
    ("common/zkLibVersion.cpp", "sscanf"):
        "version texts: major.minor.patch and a ranked revision, read as sscanf reads them",
    ("common/zkLoggerBase.cpp", "strtol"):
        "logger configuration values: a number at the start of the value, 0 for one that is none",
    ("reader/config/IntCfgXml.cpp", "strtoull"):
        "configuration files: numbers of the XML document in C form (decimal, 0x, octal)",
    ("reader/config/IntCfgXml.cpp", "strtoll"):
        "configuration files: signed numbers of the XML document",
    ("reader/config/IntCfgPos.cpp", "sscanf"):
        "access-id positions: a list of seven numbers separated by blanks",
    ("firmware-update/KELM_XmlParser_Reader.cpp", "sscanf"):
        "update files: the library versions of the XML header, two digits a part, which nothing checks",
    ("firmware-update/KELM_XmlParser_Base.cpp", "sscanf"):
        "update files: the version of the XML header line",
    ("firmware-update/ZkFwUpdateInfo.cpp", "strtol"):
        "update information texts: the numbers of a version major.minor.patch",
}


NOT_CODE = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.S)


def code_only(text):
    """The text with comments and string and character literals blanked,
    line breaks kept, so that line numbers stay."""
    return NOT_CODE.sub(lambda m: "\n" * m.group(0).count("\n") if m.group(0).startswith("/*") else "\"\"",
                        text)


def findings(source):
    found, used = [], set()
    for folder in LIBRARY_FOLDERS:
        for path in sorted((source / folder).rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            name = path.relative_to(source).as_posix()
            code = code_only(path.read_text(encoding="utf-8", errors="replace"))
            for number, line in enumerate(code.split("\n"), 1):
                for m in CALL.finditer(line):
                    key = (name, m.group(1))
                    if key in ALLOWED:
                        used.add(key)
                    else:
                        found.append(f"{name}:{number}: {m.group(1)} reads a number from text; "
                                     "use ZkNumber (common/zkNumber.h)")
    for key in sorted(set(ALLOWED) - used):
        found.append(f"{key[0]}: allowed {key[1]} is no longer called; remove it from the allow-list")
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    problems = findings(pathlib.Path(sys.argv[1]))
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
