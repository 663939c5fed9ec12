#!/usr/bin/env python3
"""Checks that the shell builds without the program: the shell's folders
(shell/, bridge/, os/) include nothing from the program's own folders
(config/, src/, capabilities/), whose code and generated tables are Kestro's."""
import pathlib
import re
import sys

SHELL_FOLDERS = ("shell", "bridge", "os")
PROGRAM_FOLDERS = ("config", "src", "capabilities")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    faults = []
    for folder in SHELL_FOLDERS:
        for source in sorted((root / folder).rglob("*")):
            if source.suffix not in (".h", ".cpp"):
                continue
            for included in INCLUDE.findall(source.read_text(encoding="utf-8")):
                if included.split("/", 1)[0] in PROGRAM_FOLDERS:
                    faults.append(f"{source.relative_to(root)} includes the program's {included}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
