#!/usr/bin/env python3
"""Size report of a shipping binary: its bytes, its sections, and the largest
contributors (by input file or archive member, and by function or object) read
from the link map that the release build writes beside it.

    bench/size_report.py BINARY LINK_MAP [--top N]
"""
import argparse
import collections
import os
import re
import subprocess
import sys

KINDS = (".text", ".rodata", ".rdata", ".data.rel.ro", ".data", ".bss", ".eh_frame", ".gcc_except_table",
         ".pdata", ".xdata", ".tbss", ".tdata", ".init_array", ".ctors")
INPUT_LINE = re.compile(r"^ (\.[^\s]+)?\s*(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(\S.*)$")


def sections(binary):
    """Section name -> size, as objdump of the binary's own format reads them."""
    objdump = "objdump"
    with open(binary, "rb") as f:
        if f.read(2) == b"MZ":
            objdump = "x86_64-w64-mingw32-objdump"
    out = subprocess.run([objdump, "-h", binary], check=True, capture_output=True, text=True).stdout
    sizes = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0].isdigit():
            sizes[parts[1]] = int(parts[2], 16)
    return sizes


def kind_of(name):
    if name.startswith(".rela"):
        return ".rela"
    for kind in KINDS:
        if name == kind or name.startswith(kind + ".") or name.startswith(kind + "$"):
            return kind
    return name


# lld's map (both its ELF and its COFF form): address columns, size, alignment,
# then the output section, an input section "file:(section)", or a symbol.
LLD_INPUT_LINE = re.compile(r"^\s*[0-9a-f]+\s+(?:[0-9a-f]+\s+)?([0-9a-f]+)\s+\d+\s+(\S.*):\(([^)\s]+)\)$")


def lld_contributions(text):
    for line in text.splitlines():
        match = LLD_INPUT_LINE.match(line)
        if match:
            size = int(match.group(1), 16)
            name = match.group(3)
            if size:
                kind = kind_of(name)
                symbol = name[len(kind):].lstrip(".$") or "(whole section)"
                yield kind, symbol, match.group(2).strip(), size


def contributions(link_map):
    """(kind, symbol, file, size) for every input section the link kept."""
    with open(link_map, encoding="utf-8", errors="replace") as f:
        text = f.read()
    first_line = text.split("\n", 1)[0]
    if "Out" in first_line and "In" in first_line and "Symbol" in first_line:
        yield from lld_contributions(text)
        return
    start = text.find("Linker script and memory map")
    lines = text[start:].splitlines() if start >= 0 else []
    pending = None
    for line in lines:
        if re.match(r"^ \.[^\s]+$", line):
            pending = line.strip()
            continue
        match = INPUT_LINE.match(line)
        if match and (match.group(1) or pending):
            name = match.group(1) or pending
            size = int(match.group(3), 16)
            if size and not match.group(4).startswith("load address"):
                kind = kind_of(name)
                symbol = name[len(kind):].lstrip(".$") or "(whole section)"
                yield kind, symbol, match.group(4).strip(), size
        pending = None


def demangle(names):
    if not names:
        return []
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return out.splitlines()


def short_file(path):
    if "(" in path:
        archive, member = path.split("(", 1)
        return os.path.basename(archive) + "(" + member
    if ".ltrans" in path or ".lto." in path or path.endswith("lto.tmp"):
        return "(link-time optimised code)"
    return os.path.basename(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("link_map")
    parser.add_argument("--top", type=int, default=15)
    args = parser.parse_args()

    print(f"{os.path.basename(args.binary)}: {os.path.getsize(args.binary)} bytes")
    print("\nsections (bytes):")
    for name, size in sorted(sections(args.binary).items(), key=lambda item: -item[1]):
        print(f"  {size:>9}  {name}")

    kept = list(contributions(args.link_map))
    if not kept:
        print(f"size_report: no input sections in {args.link_map}", file=sys.stderr)
        return 1
    by_file = collections.Counter()
    by_symbol = collections.Counter()
    for kind, symbol, path, size in kept:
        # Sections the linker makes itself (symbol tables, relocations) come
        # under the first input file in the map; they are named by kind instead.
        by_file[short_file(path) if kind in KINDS else f"(linker: {kind})"] += size
        if kind in (".text", ".rodata", ".rdata", ".data.rel.ro", ".data") and symbol != "(whole section)":
            by_symbol[(kind, symbol)] += size
    print(f"\nlargest contributors by input file ({sum(by_file.values())} bytes of kept input sections):")
    for path, size in by_file.most_common(args.top):
        print(f"  {size:>9}  {path}")
    top = by_symbol.most_common(args.top)
    print("\nlargest functions and objects:")
    for ((kind, _), size), name in zip(top, demangle([symbol for (_, symbol), _ in top])):
        print(f"  {size:>9}  {kind:<9} {name[:150]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
