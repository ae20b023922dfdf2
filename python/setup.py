"""The package's build, beside pyproject.toml: its version is the project's,
read from the CMakeLists.txt of the tree that holds this folder, and a
package that carries the C library is a wheel of that library's platform
(py3-none-linux_x86_64, -win32, -win_amd64), since it runs nowhere else.
A Linux library built for a glibc baseline ($KESTRIN_WHEEL_GLIBC, X.Y,
which scripts/package-wheel gives) makes a manylinux_X_Y wheel instead."""

from __future__ import annotations

import os
import re
import struct
from pathlib import Path
from typing import List, Optional, Tuple

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # setuptools before 70.1 has it from the wheel package
    from wheel.bdist_wheel import bdist_wheel  # type: ignore[no-redef]

HERE = Path(__file__).resolve().parent
PACKAGE = HERE / "kestrin_launch"
# The files of the C library that the package may carry, where the bindings
# look for them: lib/, then the package's own folder.
LIBRARY_FOLDERS = ("lib", "")
LIBRARY_PATTERNS = ("libLaunchTypeProcessorC.so*", "libLaunchTypeProcessorC*.dylib",
                    "LaunchTypeProcessorC.dll")


def project_version(tree: Path) -> str:
    """The version that the project's CMakeLists.txt gives its project()."""
    lists = tree / "CMakeLists.txt"
    try:
        text = lists.read_text(encoding="utf-8")
    except OSError as error:
        raise SystemExit(f"the package takes its version from {lists}, which cannot be read "
                         f"({error.strerror}): build it from python/ inside the project's "
                         "tree") from None
    found = re.search(r"^project\(\s*\w+\s+VERSION\s+(\d+\.\d+\.\d+)\b", text, re.M)
    if not found:
        raise SystemExit(f"{lists} gives its project() no VERSION x.y.z")
    return found.group(1)


# ELF machines and PE machine types, by the wheel platform they make.
_ELF_MACHINES = {(2, 62): "linux_x86_64", (2, 183): "linux_aarch64", (1, 3): "linux_i686"}
_PE_MACHINES = {0x14C: "win32", 0x8664: "win_amd64", 0xAA64: "win_arm64"}


def library_platform(header: bytes) -> Optional[str]:
    """The wheel platform of a library from its first bytes, or None for a
    file that is no ELF or PE library of a platform named above."""
    if header[:4] == b"\x7fELF" and len(header) >= 20:
        order = {1: "<", 2: ">"}.get(header[5])
        if order is None:
            return None
        (machine,) = struct.unpack_from(order + "H", header, 18)
        return _ELF_MACHINES.get((header[4], machine))
    if header[:2] == b"MZ" and len(header) >= 0x40:
        (offset,) = struct.unpack_from("<I", header, 0x3C)
        if header[offset:offset + 4] != b"PE\0\0" or len(header) < offset + 6:
            return None
        (machine,) = struct.unpack_from("<H", header, offset + 4)
        return _PE_MACHINES.get(machine)
    return None


def carried_libraries(package: Path) -> List[Path]:
    return sorted(path for folder in LIBRARY_FOLDERS for pattern in LIBRARY_PATTERNS
                  for path in (package / folder).glob(pattern) if path.is_file())


def carried_platform(package: Path) -> Optional[str]:
    """The platform of the libraries that the package carries, None when it
    carries none; a library of no known platform, or two of different
    platforms, stop the build."""
    platforms = set()
    for library in carried_libraries(package):
        with open(library, "rb") as file:
            header = file.read(4096)
        platform = library_platform(header)
        if platform is None:
            raise SystemExit(f"{library} is no library of a platform that a wheel of this "
                             "package is made for")
        platforms.add(platform)
    if len(platforms) > 1:
        raise SystemExit(f"the package carries libraries of several platforms: "
                         f"{', '.join(sorted(platforms))}")
    return platforms.pop() if platforms else None


def wheel_platform(platform: Optional[str], glibc: Optional[str]) -> Optional[str]:
    """The wheel's platform for a library of PLATFORM built for glibc GLIBC
    (X.Y, or None when none is named): linux_ARCH becomes manylinux_X_Y_ARCH,
    which pip installs only where the C library is that one or newer."""
    if platform is None or glibc is None or not platform.startswith("linux_"):
        return platform
    found = re.fullmatch(r"(\d+)\.(\d+)", glibc)
    if not found:
        raise SystemExit(f"the glibc baseline '{glibc}' is no version X.Y")
    return f"manylinux_{found.group(1)}_{found.group(2)}_{platform[len('linux_'):]}"


class BuildWithVersion(build_py):
    """Writes kestrin_launch/_version.py, the project's version, into what
    is installed."""

    def run(self) -> None:
        super().run()
        target = Path(self.build_lib) / "kestrin_launch" / "_version.py"
        target.write_text('"""The package\'s version, the project\'s, written by its '
                          'build."""\n\n'
                          f'__version__ = "{self.distribution.get_version()}"\n',
                          encoding="utf-8")


# The platform of the library that the package carries, None for none.
CARRIED = (wheel_platform(carried_platform(PACKAGE), os.environ.get("KESTRIN_WHEEL_GLIBC"))
           if __name__ == "__main__" else None)


class CarryingDistribution(Distribution):
    """A distribution that carries a library is not pure: it installs into
    the platform's folder, and its wheel has the platform's tag."""

    def has_ext_modules(self) -> bool:
        return CARRIED is not None


class PlatformWheel(bdist_wheel):
    """A wheel for the platform of the library that it carries: py3, no
    Python ABI (the library is loaded through ctypes), and that platform.
    Without a library it is the py3-none-any wheel of a source install."""

    def get_tag(self) -> Tuple[str, str, str]:
        if CARRIED is None:
            return super().get_tag()
        return ("py3", "none", CARRIED)


if __name__ == "__main__":
    setup(version=project_version(HERE.parent), distclass=CarryingDistribution,
          cmdclass={"build_py": BuildWithVersion, "bdist_wheel": PlatformWheel})
