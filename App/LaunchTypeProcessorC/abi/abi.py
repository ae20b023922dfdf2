#!/usr/bin/env python3
"""The C interface's recorded ABI, and the checks of a build against it.

  abi.py dump LIBRARY OUT           the ELF library's ABI as abidw reads it
  abi.py check RECORD MAJOR LIBRARY  fails when LIBRARY (an ELF library, or a
                                     dump) breaks a caller built against the
                                     record in the folder RECORD
  abi.py exports DLL OUT            a DLL's export table, one name a line
  abi.py check-exports RECORD MAJOR LIST DLL
                                     fails when DLL lacks a name that the
                                     recorded list LIST (in RECORD) holds

MAJOR is the project's major version: a build of another major number than
the record's makes no promise to it, and passes with a note. Everything that
decides what a caller may rely on is here, so that the record and the checks
read a library alike.

What a caller built against the record may rely on: every function that it
exports, of the same parameters and return, and every struct of the header
as it was laid out. A struct whose first field is `size` tells the library
how much of it the caller has, so fields may be added at its end: such a
struct may grow, behind its recorded fields, and nothing else may change. A
new function breaks no one either. Anything else that abidiff reports
fails."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from typing import Dict, List

HERE = os.path.dirname(os.path.abspath(__file__))
# The installed headers: types defined elsewhere are the library's own.
HEADERS = os.path.join(os.path.dirname(HERE), "include")
# The record's files in RECORD.
VERSION_FILE = "version"
LINUX_RECORD = "LaunchTypeProcessorC.abi"


def fail(message: str) -> None:
    print(f"abi: {message}", file=sys.stderr)
    sys.exit(1)


def tool(name: str) -> str:
    found = shutil.which(name)
    if found is None:
        fail(f"{name} is not installed (Debian's abigail-tools has it)")
    assert found is not None
    return found


def dump(library: str, out: str) -> None:
    """Writes what abidw reads of `library`'s exported functions and of the
    types of the installed headers that they reach, without the build's
    paths, so that a record made in any clone is the same file."""
    done = subprocess.run(
        [tool("abidw"), "--exported-interfaces-only", "--headers-dir", HEADERS,
         "--drop-private-types", "--no-show-locs", "--no-comp-dir-path", "--no-corpus-path",
         "--no-elf-needed", library], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"abidw {library} failed: {done.stderr.strip()}")
    if "<function-decl " not in done.stdout:
        fail(f"abidw found no function of {library}: was it built with debug information?")
    # Each translation unit is named by its path, which is the clone's.
    source = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
    text = done.stdout.replace(f"path='{source}/", "path='")
    with open(out, "w", encoding="utf-8") as file:
        file.write(text)


def recorded_major(record: str) -> int:
    with open(os.path.join(record, VERSION_FILE), encoding="utf-8") as file:
        version = file.read().strip()
    if not re.fullmatch(r"\d+\.\d+\.\d+", version):
        fail(f"{record}/{VERSION_FILE} holds {version!r}, not a version")
    return int(version.split(".")[0])


def bound_by_record(record: str, major: int) -> bool:
    """Whether a build of `major` must keep the record's promises."""
    recorded = recorded_major(record)
    if recorded != major:
        print(f"abi: the record is of major version {recorded}, this build of {major}: "
              "nothing is compared (record the release's ABI: scripts/record-abi)")
        return False
    return True


def sizes(abi: ElementTree.ElementTree) -> Dict[str, int]:
    """The size in bits of each struct of a dump whose first field is
    `size`."""
    found = {}
    for struct in abi.iter("class-decl"):
        first = struct.find("data-member")
        if first is None or first.get("layout-offset-in-bits") != "0":
            continue
        field = first.find("var-decl")
        if field is not None and field.get("name") == "size":
            found[struct.get("name", "")] = int(struct.get("size-in-bits", "0"))
    return found


def without_growth(current: str, recorded: str, out: str) -> None:
    """Writes `current` with each sized struct of the record cut back to its
    recorded size: the fields behind its recorded end dropped. Growth at the
    end, which breaks no caller, is then no change, and whatever else
    changed in such a struct (a field removed, moved, inserted or retyped)
    still is, for abidiff to report."""
    recorded_sizes = sizes(ElementTree.parse(recorded))
    tree = ElementTree.parse(current)
    for struct in tree.iter("class-decl"):
        size = recorded_sizes.get(struct.get("name", ""))
        if size is None or int(struct.get("size-in-bits", "0")) <= size:
            continue
        for field in struct.findall("data-member"):
            if int(field.get("layout-offset-in-bits", "0")) >= size:
                struct.remove(field)
        struct.set("size-in-bits", str(size))
    tree.write(out, encoding="unicode")


def check(record: str, major: int, library: str) -> None:
    if not bound_by_record(record, major):
        return
    recorded = os.path.join(record, LINUX_RECORD)
    with tempfile.TemporaryDirectory() as folder:
        current = library
        if not library.endswith(".abi"):
            current = os.path.join(folder, "current.abi")
            dump(library, current)
        compared = os.path.join(folder, "compared.abi")
        without_growth(current, recorded, compared)
        # New functions break no caller; everything else that abidiff
        # reports does.
        done = subprocess.run([tool("abidiff"), "--no-added-syms", recorded, compared],
                              capture_output=True, text=True)
    # abidiff's status is a bit set: 1 an error of its own, 2 a usage error,
    # 4 a change, 8 an incompatible one.
    if done.returncode & 3:
        fail(f"abidiff failed: {done.stderr.strip()}")
    if done.returncode != 0:
        print(done.stdout)
        fail(f"{library} breaks a caller built against {recorded}")
    print(f"abi: {library} keeps every promise of {recorded}")


def exports(dll: str) -> List[str]:
    """The names of a DLL's export table, as objdump -p prints it ($OBJDUMP:
    the target's objdump)."""
    objdump = os.environ.get("OBJDUMP") or "objdump"
    printed = subprocess.run([objdump, "-p", dll], capture_output=True, text=True, check=True)
    names = []
    inside = False
    for line in printed.stdout.splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            inside = True
        elif inside and not line.strip():
            break
        elif inside:
            entry = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if entry:
                names.append(entry.group(1))
    if not names:
        fail(f"no exports read from {dll}")
    return sorted(names)


def check_exports(record: str, major: int, listed: str, dll: str) -> None:
    if not bound_by_record(record, major):
        return
    with open(os.path.join(record, listed), encoding="utf-8") as file:
        wanted = [line.strip() for line in file if line.strip()]
    if not wanted:
        fail(f"{record}/{listed} lists nothing")
    present = set(exports(dll))
    missing = [name for name in wanted if name not in present]
    if missing:
        fail(f"{dll} no longer exports what {record}/{listed} records:\n  " +
             "\n  ".join(missing))
    added = len(present) - len(wanted)
    print(f"abi: {dll} exports all {len(wanted)} names of {listed}, and {added} more")


def main(arguments: List[str]) -> None:
    command = arguments[0] if arguments else ""
    if command == "dump" and len(arguments) == 3:
        dump(arguments[1], arguments[2])
    elif command == "check" and len(arguments) == 4:
        check(arguments[1], int(arguments[2]), arguments[3])
    elif command == "exports" and len(arguments) == 3:
        with open(arguments[2], "w", encoding="utf-8") as file:
            file.write("".join(f"{name}\n" for name in exports(arguments[1])))
    elif command == "check-exports" and len(arguments) == 5:
        check_exports(arguments[1], int(arguments[2]), arguments[3], arguments[4])
    else:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv[1:])
