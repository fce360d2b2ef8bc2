#!/usr/bin/env python3
"""Checks every #include "..." of the tree against the folder dependencies.

A folder of src/ may include its own headers and those of the folders it
depends on, directly or through others:

    app -> harvest -> service -> soap -> http -> registry -> base
    harvest -> datapacket -> base

Headers named *_internal.h belong to their folder: no other folder of src/
may include them (test code, benchmarks and fuzz targets may reach inside).
tests/<folder> may include what src/<folder> may, the test helpers of its own
folder, and those of tests/support whose own includes it may use; the SOAP
tests also use the report service contract, which is what they encode and
decode. Prints one line per violation; exit 1 if any.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DIRECT = {
    "app": {"harvest"},
    "harvest": {"service", "datapacket"},
    "service": {"soap"},
    "soap": {"http"},
    "http": {"registry"},
    "registry": {"base"},
    "datapacket": {"base"},
    "base": set(),
}
# Test folders that use a folder above them as their fixture.
TEST_FIXTURES = {"soap": {"service"}}
# tests/support holds helpers for several test folders: a test folder may
# include a support header when it may include everything that header does.
SUPPORT = ROOT / "tests" / "support"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = {".h", ".cpp", ".def", ".in"}


def reachable(folder):
    seen, todo = {folder}, [folder]
    while todo:
        for dep in DIRECT[todo.pop()]:
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def support_needs(header, seen=None):
    """The src/ folders a tests/support file reaches through its includes."""
    seen = set() if seen is None else seen
    if header in seen or not header.is_file():
        return set()
    seen.add(header)
    needs = set()
    for match in INCLUDE.finditer(header.read_text(encoding="utf-8", errors="replace")):
        parts = match.group(1).split("/")
        if parts[0] == "support" and len(parts) > 1:
            needs |= support_needs(SUPPORT / "/".join(parts[1:]), seen)
        elif parts[0] in DIRECT:
            needs.add(parts[0])
    if header.suffix == ".h":
        needs |= support_needs(header.with_suffix(".cpp"), seen)
    return needs


def problems_of(path, text):
    rel = path.relative_to(ROOT)
    top = rel.parts[0]
    owner = rel.parts[1] if len(rel.parts) > 2 else None
    for line_no, match in ((text.count("\n", 0, m.start()) + 1, m) for m in INCLUDE.finditer(text)):
        target = match.group(1)
        parts = target.split("/")
        where = f"{rel}:{line_no}: #include \"{target}\""
        if len(parts) < 2:
            # A header beside the file (tests' own helpers, generated files).
            continue
        folder = parts[0]
        if folder == "support":
            if top == "tests" and owner in DIRECT:
                beyond = support_needs(SUPPORT / "/".join(parts[1:])) - reachable(owner)
                if beyond:
                    yield f"{where}: reaches {', '.join(sorted(beyond))}/, beyond tests/{owner}"
            continue
        if folder not in DIRECT:
            if top == "tests" and folder == owner:
                continue
            yield f"{where}: unknown folder '{folder}'"
            continue
        if parts[-1].endswith("_internal.h") and top == "src" and owner != folder:
            yield f"{where}: internal header of {folder}/"
            continue
        if top in ("bench", "fuzz"):
            continue
        if owner == "support":
            continue  # checked where a test folder includes it
        if owner in DIRECT:
            allowed = reachable(owner)
            if top == "tests":
                allowed |= TEST_FIXTURES.get(owner, set())
        else:
            yield f"{where}: file outside the known folders"
            continue
        if folder not in allowed:
            yield f"{where}: {owner}/ may not depend on {folder}/"


def main():
    found = []
    for top in ("src", "tests", "bench", "fuzz"):
        for path in sorted((ROOT / top).rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                found.extend(problems_of(path, path.read_text(encoding="utf-8", errors="replace")))
    for line in found:
        print(line)
    if found:
        print(f"check-includes: {len(found)} include(s) break the folder dependencies", file=sys.stderr)
        return 1
    print("check-includes: every include follows the folder dependencies")
    return 0


if __name__ == "__main__":
    sys.exit(main())
