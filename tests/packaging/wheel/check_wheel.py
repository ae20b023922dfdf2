#!/usr/bin/env python3
"""What scripts/package-wheel checks of each wheel before it keeps it:
    check_wheel.py WHEEL PLATFORM NAME LIBRARY VERSION PACKAGE_SOURCE
its name and tags are those of PLATFORM, its version is VERSION, it carries
LIBRARY unchanged as kestrin_launch/lib/NAME and no other library, every
module of PACKAGE_SOURCE, the version module its build writes, the
console script kestrin-launch, the project's licence and the third-party
notices in its .dist-info, and a link to the change history. A Linux wheel
is a manylinux_X_Y one whose library needs no glibc newer than X.Y (read
with readelf). Any fault is named on standard error and fails it."""

from __future__ import annotations

import configparser
import email.parser
import os
import re
import stat
import subprocess
import sys
import zipfile
from typing import List, Optional, Tuple

LIBRARY_MARKS = (".so", ".dll", ".dylib")
TREE_LICENSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "LICENSE")


def glibc_needed(library: str) -> Optional[Tuple[int, ...]]:
    """The newest GLIBC_ version that an ELF library needs, None for none."""
    listing = subprocess.run(["readelf", "--wide", "--version-info", library], check=True,
                             capture_output=True, text=True,
                             env=dict(os.environ, LC_ALL="C")).stdout
    needs = listing.partition("Version needs section")[2]
    versions = [tuple(int(part) for part in found.split("."))
                for found in re.findall(r"Name: GLIBC_(\d+(?:\.\d+)+)\b", needs)]
    return max(versions) if versions else None


def platform_faults(platform: str, library: str) -> List[str]:
    """A Linux platform must name the glibc that its library runs on: a
    linux_ tag installs anywhere, and a manylinux one older than what the
    library needs installs where it cannot load."""
    if platform.startswith("linux_"):
        return [f"its tag {platform} names no glibc: pip would install it on any Linux"]
    found = re.fullmatch(r"manylinux_(\d+)_(\d+)_\w+", platform)
    if not found:
        return []
    tagged = (int(found.group(1)), int(found.group(2)))
    needed = glibc_needed(library)
    if needed is None:
        return [f"its library {library} needs no glibc version, which no Linux library lacks"]
    if needed > tagged:
        return [f"its tag {platform} says glibc {tagged[0]}.{tagged[1]}, but its library needs "
                f"GLIBC_{'.'.join(map(str, needed))}"]
    return []


def faults_of(wheel: str, platform: str, name: str, library: str, version: str,
              source: str) -> List[str]:
    faults: List[str] = platform_faults(platform, library)
    expected_name = f"kestrin_launch-{version}-py3-none-{platform}.whl"
    if os.path.basename(wheel) != expected_name:
        faults.append(f"it is named {os.path.basename(wheel)}, not {expected_name}")
    info = f"kestrin_launch-{version}.dist-info"
    with zipfile.ZipFile(wheel) as archive:
        members = {member.filename: member for member in archive.infolist()}

        def text(member: str) -> str:
            if member not in members:
                faults.append(f"it lacks {member}")
                return ""
            return archive.read(member).decode("utf-8")

        tags = email.parser.Parser().parsestr(text(f"{info}/WHEEL"))
        if tags.get_all("Tag") != [f"py3-none-{platform}"] or tags["Root-Is-Purelib"] != "false":
            faults.append(f"its WHEEL says Tag {tags.get_all('Tag')}, Root-Is-Purelib "
                          f"{tags['Root-Is-Purelib']}")
        metadata = email.parser.Parser().parsestr(text(f"{info}/METADATA"))
        if (metadata["Name"], metadata["Version"]) != ("kestrin-launch", version):
            faults.append(f"its METADATA names {metadata['Name']} {metadata['Version']}")
        entry_points = configparser.ConfigParser()
        entry_points.read_string(text(f"{info}/entry_points.txt"))
        scripts = dict(entry_points["console_scripts"]) if entry_points.has_section(
            "console_scripts") else {}
        if scripts != {"kestrin-launch": "kestrin_launch.cli:console_main"}:
            faults.append(f"its console scripts are {scripts}")
        if f'__version__ = "{version}"' not in text("kestrin_launch/_version.py"):
            faults.append("its kestrin_launch/_version.py does not give the project's version")

        carried = f"kestrin_launch/lib/{name}"
        libraries = sorted(member for member in members
                           if any(mark in os.path.basename(member) for mark in LIBRARY_MARKS))
        if libraries != [carried]:
            faults.append(f"it carries {libraries} rather than {carried} alone")
        elif archive.read(carried) != open(library, "rb").read():
            faults.append(f"its {carried} is not {library}")
        elif not stat.S_IMODE(members[carried].external_attr >> 16) & 0o111:
            faults.append(f"its {carried} is not executable")

        for module in sorted(os.listdir(source)):
            if module.endswith(".py") or module == "py.typed":
                if f"kestrin_launch/{module}" not in members:
                    faults.append(f"it lacks kestrin_launch/{module}")
        # The project's licence and the third-party notices, in the
        # .dist-info and named by its metadata; and where its changes are.
        licence_files = sorted(metadata.get_all("License-File") or [])
        if licence_files != ["LICENSE", "THIRD-PARTY-NOTICES.txt"]:
            faults.append(f"its METADATA names the licence files {licence_files}")
        if text(f"{info}/LICENSE") != open(TREE_LICENSE, encoding="utf-8").read():
            faults.append(f"its {info}/LICENSE is not the project's")
        if not text(f"{info}/THIRD-PARTY-NOTICES.txt").startswith("Third-party notices"):
            faults.append(f"its {info}/THIRD-PARTY-NOTICES.txt is no notices")
        urls = metadata.get_all("Project-URL") or []
        if not any(url.startswith("Changelog, ") and url.endswith("/CHANGELOG.md") for url in urls):
            faults.append(f"its METADATA gives no Changelog URL: {urls}")
        if f"{carried}," not in text(f"{info}/RECORD"):
            faults.append(f"its RECORD does not list {carried}")
    return faults


def main(arguments: List[str]) -> int:
    if len(arguments) != 6:
        print("usage: check_wheel.py WHEEL PLATFORM NAME LIBRARY VERSION PACKAGE_SOURCE",
              file=sys.stderr)
        return 2
    faults = faults_of(*arguments)
    for fault in faults:
        print(f"check_wheel: {os.path.basename(arguments[0])}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
