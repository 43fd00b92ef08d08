#!/usr/bin/env python3
"""Checks README.md as a user meets it: it begins with its title, holds no
note meant for whoever works on the project (an HTML comment, which a reader
of the plain text sees all the same, or words addressed to the people who
build it, such as a rule about what never to commit), and quotes the programs of examples/using as
they are.

Usage: readmeCheck.py <source folder> [README path]
Exits with 1 and the reasons on standard error when the README fails.
"""

import pathlib
import re
import sys

EXAMPLES = ("inventory.cpp", "transceive.c", "configParameter.cpp")

# Words that speak to the people who build the project, never to its users.
WORKER_NOTES = re.compile(
    r"coordinator|not part of the read ?me|never commit|do not commit|before your first commit|your brief",
    re.IGNORECASE)


def problems(readme_text, examples_dir):
    found = []
    first = readme_text.split("\n", 1)[0]
    if not first.startswith("# "):
        found.append("README.md does not begin with its title (\"# \" on line 1): " + first[:60])
    for number, line in enumerate(readme_text.split("\n"), 1):
        if "<!--" in line:
            found.append("README.md line %d holds an HTML comment" % number)
        match = WORKER_NOTES.search(line)
        if match:
            found.append("README.md line %d holds a note for the project's workers: \"%s\"" % (number, match.group(0)))
    for name in EXAMPLES:
        if (examples_dir / name).read_text() not in readme_text:
            found.append("README.md lacks examples/using/" + name)
    return found


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__)
    src = pathlib.Path(argv[1])
    readme = pathlib.Path(argv[2]) if len(argv) == 3 else src / "README.md"
    found = problems(readme.read_text(), src / "examples" / "using")
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
