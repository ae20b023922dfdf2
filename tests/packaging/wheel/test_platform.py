"""How the package's build (python/setup.py) names its wheel: the platform
of the library that it carries, read from the library's header, and the
version of the project's CMakeLists.txt. A wrong offset or machine number
here makes a wheel that pip installs where it cannot run."""

from __future__ import annotations

import importlib.util
import os
import struct
import tempfile
import unittest
from pathlib import Path
from types import ModuleType
from typing import List, Optional, Tuple


def load_setup() -> ModuleType:
    # Loaded under another name than __main__, so that it builds nothing.
    spec = importlib.util.spec_from_file_location("kestrin_setup", os.environ["KESTRIN_TEST_SETUP"])
    assert spec is not None and spec.loader is not None
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


SETUP = load_setup()


def elf(bits: int, order: str, machine: int) -> bytes:
    """The first 64 bytes of an ELF file: its identification and e_machine."""
    ident = b"\x7fELF" + bytes([1 if bits == 32 else 2, 1 if order == "<" else 2, 1])
    return ident.ljust(16, b"\0") + struct.pack(order + "HH", 3, machine) + bytes(44)


def pe(machine: int, offset: int = 0x80) -> bytes:
    """A DOS stub whose e_lfanew points at a PE signature and machine."""
    stub = bytearray(b"MZ".ljust(offset, b"\0"))
    struct.pack_into("<I", stub, 0x3C, offset)
    return bytes(stub) + b"PE\0\0" + struct.pack("<H", machine) + bytes(18)


class LibraryPlatform(unittest.TestCase):
    def test_the_platform_is_the_header_s(self) -> None:
        cases: List[Tuple[str, bytes, Optional[str]]] = [
            ("ELF x86-64", elf(64, "<", 62), "linux_x86_64"),
            ("ELF aarch64", elf(64, "<", 183), "linux_aarch64"),
            ("ELF i386", elf(32, "<", 3), "linux_i686"),
            ("big-endian ELF x86-64", elf(64, ">", 62), "linux_x86_64"),
            ("32-bit ELF that names x86-64", elf(32, "<", 62), None),
            ("ELF of another machine", elf(64, "<", 40), None),
            ("ELF cut short", elf(64, "<", 62)[:18], None),
            ("PE i386", pe(0x14C), "win32"),
            ("PE amd64", pe(0x8664), "win_amd64"),
            ("PE at another offset", pe(0x8664, 0xF8), "win_amd64"),
            ("PE of another machine", pe(0x1C0), None),
            ("DOS stub without a PE signature", pe(0x14C)[:0x80] + b"NE\0\0\x4c\x01", None),
            ("DOS stub that points past its end", pe(0x14C)[:0x40], None),
            ("text", b"not a library at all, only text" * 4, None),
        ]
        for case, header, platform in cases:
            with self.subTest(case):
                self.assertEqual(SETUP.library_platform(header), platform)

    def test_the_built_library_is_a_linux_x86_64_one(self) -> None:
        with open(os.environ["KESTRIN_TEST_LIBRARY"], "rb") as file:
            self.assertEqual(SETUP.library_platform(file.read(4096)), "linux_x86_64")


class WheelPlatform(unittest.TestCase):
    def test_a_glibc_baseline_makes_a_linux_wheel_a_manylinux_one(self) -> None:
        cases: List[Tuple[str, Optional[str], Optional[str], Optional[str]]] = [
            ("no baseline", "linux_x86_64", None, "linux_x86_64"),
            ("the baseline", "linux_x86_64", "2.31", "manylinux_2_31_x86_64"),
            ("another machine", "linux_aarch64", "2.17", "manylinux_2_17_aarch64"),
            ("Windows keeps its own", "win_amd64", "2.31", "win_amd64"),
            ("no library", None, "2.31", None),
        ]
        for case, platform, glibc, expected in cases:
            with self.subTest(case):
                self.assertEqual(SETUP.wheel_platform(platform, glibc), expected)

    def test_a_baseline_that_is_no_version_stops_the_build(self) -> None:
        for glibc in ("2", "2.31.1", "two.31", ""):
            with self.subTest(glibc):
                with self.assertRaises(SystemExit):
                    SETUP.wheel_platform("linux_x86_64", glibc)


def load_check_wheel() -> ModuleType:
    spec = importlib.util.spec_from_file_location(
        "check_wheel", Path(__file__).resolve().parent / "check_wheel.py")
    assert spec is not None and spec.loader is not None
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class TagAndLibrary(unittest.TestCase):
    """check_wheel.py refuses a Linux tag that promises a glibc older than
    the carried library needs: this build's C library, linked on this
    machine's newer glibc, stands for one built outside the baseline."""

    def test_the_tag_must_cover_what_the_library_needs(self) -> None:
        check = load_check_wheel()
        built = os.environ["KESTRIN_TEST_LIBRARY"]
        newer = os.environ["KESTRIN_TEST_NEWER_LIBRARY"]
        cases: List[Tuple[str, str, str, Optional[str]]] = [
            ("the baseline's tag", "manylinux_2_31_x86_64", built, None),
            ("an older tag", "manylinux_2_17_x86_64", built, "says glibc 2.17"),
            ("no glibc in the tag", "linux_x86_64", built, "names no glibc"),
            ("a library of a newer glibc", "manylinux_2_31_x86_64", newer, "but its library needs"),
        ]
        for case, platform, library, fault in cases:
            with self.subTest(case):
                faults = check.platform_faults(platform, library)
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1)
                    self.assertIn(fault, faults[0])


class CarriedPlatform(unittest.TestCase):
    """What the package folder carries decides the wheel, or stops it."""

    def package(self, files: List[Tuple[str, bytes]]) -> Path:
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        package = Path(folder.name)
        for name, content in files:
            (package / name).parent.mkdir(parents=True, exist_ok=True)
            (package / name).write_bytes(content)
        return package

    def test_the_libraries_carried_decide_the_platform(self) -> None:
        linux, windows = elf(64, "<", 62), pe(0x8664)
        cases: List[Tuple[str, List[Tuple[str, bytes]], Optional[str]]] = [
            ("none", [("__init__.py", b"")], None),
            ("one in lib/", [("lib/libLaunchTypeProcessorC.so", linux)], "linux_x86_64"),
            ("one in the package's folder", [("libLaunchTypeProcessorC.so.1", linux)],
             "linux_x86_64"),
            ("a DLL", [("lib/LaunchTypeProcessorC.dll", windows)], "win_amd64"),
            ("two of one platform", [("lib/libLaunchTypeProcessorC.so", linux),
                                     ("libLaunchTypeProcessorC.so.1", linux)], "linux_x86_64"),
        ]
        for case, files, platform in cases:
            with self.subTest(case):
                self.assertEqual(SETUP.carried_platform(self.package(files)), platform)

    def test_a_library_of_no_known_platform_or_two_platforms_stop_the_build(self) -> None:
        cases: List[Tuple[str, List[Tuple[str, bytes]], str]] = [
            ("no library", [("lib/libLaunchTypeProcessorC.so", b"text")], "no library"),
            ("two platforms", [("lib/libLaunchTypeProcessorC.so", elf(64, "<", 62)),
                               ("lib/LaunchTypeProcessorC.dll", pe(0x14C))],
             "linux_x86_64, win32"),
        ]
        for case, files, message in cases:
            with self.subTest(case):
                with self.assertRaises(SystemExit) as stopped:
                    SETUP.carried_platform(self.package(files))
                self.assertIn(message, str(stopped.exception))


class ProjectVersion(unittest.TestCase):
    def tree(self, lists: Optional[str]) -> Path:
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        if lists is not None:
            (Path(folder.name) / "CMakeLists.txt").write_text(lists, encoding="utf-8")
        return Path(folder.name)

    def test_the_version_is_the_project_s(self) -> None:
        source = Path(os.environ["KESTRIN_TEST_SETUP"]).parent.parent
        self.assertEqual(SETUP.project_version(source), os.environ["KESTRIN_TEST_VERSION"])
        lists = ("cmake_minimum_required(VERSION 3.25)\n"
                 "project(Other VERSION 2.13.0 LANGUAGES CXX)\n")
        self.assertEqual(SETUP.project_version(self.tree(lists)), "2.13.0")

    def test_a_tree_without_a_version_stops_the_build(self) -> None:
        cases: List[Tuple[str, Optional[str], str]] = [
            ("no CMakeLists.txt", None, "cannot be read"),
            ("no project version", "cmake_minimum_required(VERSION 3.25)\nproject(Other)\n",
             "no VERSION"),
            ("a version of two numbers", "project(Other VERSION 2.13)\n", "no VERSION"),
        ]
        for case, lists, message in cases:
            with self.subTest(case):
                with self.assertRaises(SystemExit) as stopped:
                    SETUP.project_version(self.tree(lists))
                self.assertIn(message, str(stopped.exception))


if __name__ == "__main__":
    unittest.main()
