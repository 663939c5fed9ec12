#!/usr/bin/env python3
"""Checks the layering of the source folders: a file may include files of its
own folder and of the folders in layers below its own, never of a folder in
its own layer or above. The shell (shell/, bridge/, os/) is below the program
(capabilities/, config/, src/), so the shell builds without the program.
Usage: check_layers.py SOURCE_ROOT"""
import pathlib
import re
import sys

# Bottom to top; the folders of one layer know nothing of each other.
LAYERS = (
    ("shell/base",),
    ("os", "shell/acl"),
    ("shell/assets", "shell/recovery", "shell/close", "bridge"),
    ("shell/platform",),
    ("shell/menus",),
    ("shell/commands",),
    ("shell/app",),
    ("shell/gtk", "shell/win32"),
    ("shell/builder",),
    ("capabilities",),
    ("config",),
    ("src/lib",),
    ("src",),
)
RANK = {folder: rank for rank, layer in enumerate(LAYERS) for folder in layer}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(path: str):
    """The checked folder that holds `path` (the deepest one), or None."""
    parts = path.split("/")
    for depth in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:depth])
        if folder in RANK:
            return folder
    return None


def faults_in(root: pathlib.Path):
    for folder in RANK:
        for source in sorted((root / folder).glob("*")):
            if source.suffix not in (".h", ".cpp"):
                continue
            for included in INCLUDE.findall(source.read_text(encoding="utf-8")):
                target = folder_of(included)
                if target is None or target == folder:
                    continue
                if RANK[target] >= RANK[folder]:
                    where = "its own layer" if RANK[target] == RANK[folder] else "a layer above"
                    yield f"{source.relative_to(root)} includes {included}, from {where} ({target})"


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    missing = [folder for folder in RANK if not (root / folder).is_dir()]
    for folder in missing:
        print(f"{folder} is missing: the layer table names folders that no longer exist")
    faults = list(faults_in(root))
    for fault in faults:
        print(fault)
    return 1 if faults or missing else 0


if __name__ == "__main__":
    sys.exit(main())
