"""The bindings against the header that they mirror, and the package as
pip installed it: where it finds the library."""

from __future__ import annotations

import ctypes
import dataclasses
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from typing import Dict, List, Optional, Tuple, Type

import support
from support import kestrin_launch
from kestrin_launch import _native, launch

HEADER = os.path.join(os.environ.get("KESTRIN_TEST_INCLUDE", ""), "kestrin",
                      "launch_type_processor.h")
COMPILER = os.environ.get("KESTRIN_TEST_CXX")
# The launch facts of a result that gives none, as its line ends with them.
NO_FACTS = (',"productLaunchCount":0,"applicationLaunchCount":0,"firstProductLaunchTime":"",'
            '"firstApplicationLaunchTime":"","previousProductLaunchTime":"",'
            '"previousApplicationLaunchTime":"","firstProductVersion":"",'
            '"firstApplicationVersion":"","productVersionHistory":[],'
            '"firstLaunchOfThisVersion":false,"downgrade":false,"installationRecord":"",'
            '"installationRecordSource":"none"}')


def header_functions() -> List[str]:
    """The functions that the header declares."""
    with open(HEADER, encoding="utf-8") as file:
        return re.findall(r"\bKESTRIN_CALL\s+(kestrin_\w+)\s*\(", file.read())


STRUCTS: Dict[str, Type[ctypes.Structure]] = {
    "kestrin_settings_store": _native.SettingsStore,
    "kestrin_version": _native.Version,
    "kestrin_clock": _native.Clock,
    "kestrin_launch_result": _native.LaunchResult,
    "kestrin_start_result": _native.StartResult,
    "kestrin_options": _native.Options,
}


@unittest.skipUnless(os.path.isfile(HEADER), "the header's folder is not given")
class Header(unittest.TestCase):
    def test_every_value_of_the_header_is_the_bindings(self) -> None:
        with open(HEADER, encoding="utf-8") as file:
            defined = dict(re.findall(r"^#define KESTRIN_(\w+) (\d+)\s*$", file.read(), re.M))
        self.assertIn("OK", defined)
        self.assertEqual({name: getattr(_native, name, None) for name in defined},
                         {name: int(value) for name, value in defined.items()})

    @unittest.skipUnless(COMPILER, "no C++ compiler given")
    def test_every_struct_is_laid_out_as_the_compiler_lays_out_the_header_s(self) -> None:
        # A program that prints what the compiler makes of each field that
        # the bindings name: a field of another name does not compile.
        lines = []
        expected = []
        for struct, binding in STRUCTS.items():
            lines.append(f'std::printf("{struct} %zu\\n", sizeof({struct}));')
            expected.append(f"{struct} {ctypes.sizeof(binding)}")
            for field, *_ in binding._fields_:
                lines.append(f'std::printf("{struct}.{field} %zu %zu\\n", '
                             f"offsetof({struct}, {field}), sizeof((({struct}*)0)->{field}));")
                described = getattr(binding, field)
                expected.append(f"{struct}.{field} {described.offset} {described.size}")
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        source = os.path.join(folder, "layout.cpp")
        with open(source, "w", encoding="utf-8") as file:
            file.write("#include <cstddef>\n#include <cstdio>\n"
                       "#include <kestrin/launch_type_processor.h>\n"
                       "int main() {\n" + "\n".join(lines) + "\nreturn 0;\n}\n")
        program = os.path.join(folder, "layout")
        assert COMPILER is not None
        built = subprocess.run([COMPILER, "-std=c++17", "-I", os.path.dirname(
            os.path.dirname(HEADER)), source, "-o", program], capture_output=True, text=True)
        self.assertEqual(built.returncode, 0, built.stderr)
        printed = subprocess.run([program], capture_output=True, text=True, check=True)
        self.assertEqual(printed.stdout.splitlines(), expected)


class Rules(unittest.TestCase):
    """The version text and the start's line come from the library, as
    every other client has them."""

    def test_a_version_text_is_the_library_s_reading_of_it(self) -> None:
        cases: List[Tuple[str, Optional[List[int]]]] = [
            ("1.4.2", [1, 4, 2]), ("1-4-2-7", [1, 4, 2, 7]), ("4294967295", [4294967295]),
            ("4294967296", None), ("1.2.3.4.5", None), ("1..2", None), ("", None),
            ("garbage", None), ("\u0661", None), ("1.\udcff", None)]
        for text, components in cases:
            with self.subTest(text=text):
                if components is None:
                    with self.assertRaises(kestrin_launch.BadArgumentError) as raised:
                        kestrin_launch.version_of(text)
                    self.assertIn(repr(text), raised.exception.message)
                    self.assertIn("is not a version: one to four numbers separated by dots or "
                                  "hyphens, like 1.4.2", raised.exception.message)
                    continue
                version = kestrin_launch.version_of(text)
                self.assertEqual(list(version.components)[:version.count], components)
                self.assertEqual(version.count, len(components))

    def test_the_default_store_s_words_are_the_library_s(self) -> None:
        # Each command that takes --store shows the library's rule, as
        # launch-host's help does; without a library, help still works.
        rule = kestrin_launch.default_store_rule()
        self.assertIn("PRODUCT", rule)
        shown = f"(default: {rule})"
        if support.LAUNCH_HOST:
            done = subprocess.run([support.LAUNCH_HOST, "start", "--help"], capture_output=True,
                                  text=True, timeout=support.TIMEOUT)
            self.assertIn(shown, " ".join(done.stdout.split()))
        for command in ("start", "install", "reset-counts"):
            with self.subTest(command):
                done = support.run_cli([command, "--help"])
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(shown, " ".join(done.stdout.split()))
                missing = os.path.join(support.private_folder(self), "missing.so")
                done = support.run_cli([command, "--help"],
                                       env=support.environment(KESTRIN_C_LIBRARY=missing))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("--store DIR", done.stdout)

    def test_the_line_of_a_result_is_the_library_s(self) -> None:
        result = kestrin_launch.StartResult("Updated", "<UNKNOWN>", True, False,
                                            'a"b\\', "1.4\udcff")
        # A result holds launch facts, its defaults where none are given,
        # and its line gives them whatever they are.
        self.assertEqual(result.to_json(),
                         '{"product":"Updated","application":"<UNKNOWN>",'
                         '"firstProductLaunch":true,"firstApplicationLaunch":false,'
                         '"previousProductVersion":"a\\"b\\\\",'
                         '"previousApplicationVersion":"1.4\ufffd"' + NO_FACTS)
        for odd in [kestrin_launch.StartResult("Started", "Updated", True, True, "", ""),
                    kestrin_launch.StartResult("Updated", "Updated", True, True, "1" * 64, "")]:
            with self.subTest(odd=odd):
                with self.assertRaises(ValueError):
                    odd.to_json()

    def test_kestrin_start_json_tells_the_size_of_a_line_that_does_not_fit(self) -> None:
        lib = _native.library()
        raw = _native.StartResult()
        raw.size = ctypes.sizeof(raw)
        raw.product_launch_type = _native.JUST_INSTALLED
        length = ctypes.c_size_t(0)
        small = ctypes.create_string_buffer(16)
        self.assertEqual(lib.kestrin_start_json(ctypes.byref(raw), small, len(small),
                                                ctypes.byref(length)), _native.BAD_ARGUMENT)
        self.assertIn("leaves no room", _native.last_error(lib))
        line = ctypes.create_string_buffer(length.value + 1)
        self.assertEqual(lib.kestrin_start_json(ctypes.byref(raw), line, len(line),
                                                ctypes.byref(length)), _native.OK)
        self.assertEqual(line.value.decode(),
                         '{"product":"JustInstalled","application":'
                         '"<UNKNOWN>","firstProductLaunch":false,"firstApplicationLaunch":false,'
                         '"previousProductVersion":"","previousApplicationVersion":""' + NO_FACTS)


class LaunchTypes(unittest.TestCase):
    """LaunchType is the library's texts, and is used as text."""

    def test_the_members_are_the_library_s_texts(self) -> None:
        lib = _native.library()
        texts = {_native.launch_type_text(lib, value)
                 for value in range(_native.UNDETERMINED, _native.USUAL_LAUNCH + 2)}
        self.assertEqual({member.value for member in kestrin_launch.LaunchType}, texts)
        for text in texts:
            with self.subTest(text=text):
                self.assertEqual(kestrin_launch.LaunchType.of(text).value, text)
        self.assertIs(kestrin_launch.LaunchType.of("Started"), kestrin_launch.LaunchType.UNKNOWN)

    def test_a_member_compares_prints_and_serialises_as_its_text(self) -> None:
        updated = kestrin_launch.LaunchType.UPDATED
        result = kestrin_launch.decide(kestrin_launch.MemoryStore(), kestrin_launch.MemoryStore(),
                                       "1.0")
        self.assertIs(result.product, kestrin_launch.LaunchType.JUST_INSTALLED)
        cases: List[Tuple[str, object, object]] = [
            ("equal to its text", updated == "Updated", True),
            ("unequal to another", updated == "UsualLaunch", False),
            ("a str", isinstance(updated, str), True),
            ("str()", str(updated), "Updated"),
            ("format()", f"{updated}|{updated:>9}", "Updated|  Updated"),
            ("a key of its text", {"Updated": 1}.get(updated), 1),
            ("json", json.dumps({"product": updated}), '{"product": "Updated"}'),
            ("a decision's", (result.product == "JustInstalled", str(result.application)),
             (True, "JustInstalled")),
        ]
        for case, made, expected in cases:
            with self.subTest(case):
                self.assertEqual(made, expected)


class LaunchFacts(unittest.TestCase):
    """Each field of the C struct into StartResult and back, with values
    that no two fields share, so that a field left out, swapped or read at
    another's place shows."""

    RESULT = kestrin_launch.StartResult(
        "Updated", "Reinstalled", True, False, "1.4.2", "1.4.1",
        product_launch_count=2**40 + 3, application_launch_count=-7,
        first_product_launch_time="2026-01-01T00:00:00.000001Z",
        first_application_launch_time="2026-01-01T00:00:00.000002Z",
        previous_product_launch_time="2026-01-01T00:00:00.000003Z",
        previous_application_launch_time="2026-01-01T00:00:00.000004Z",
        first_product_version="0.9", first_application_version="0.9.1",
        product_version_history=tuple(f"2.{index}" for index in range(32)),
        first_launch_of_this_version=False, downgrade=True,
        installation_record="2026-12-01T09:30:00Z \u00e9", installation_record_source="machine")

    def test_every_field_of_the_struct_reaches_the_result(self) -> None:
        lib = _native.library()
        raw = _native.StartResult()
        raw.size = ctypes.sizeof(raw)
        raw.product_launch_type = _native.UPDATED
        raw.application_launch_type = _native.REINSTALLED
        raw.first_product_launch = 1
        raw.previous_product_version = b"1.4.2"
        raw.previous_application_version = b"1.4.1"
        raw.product_launch_count = 2**40 + 3
        raw.application_launch_count = -7
        raw.first_product_launch_time = b"2026-01-01T00:00:00.000001Z"
        raw.first_application_launch_time = b"2026-01-01T00:00:00.000002Z"
        raw.previous_product_launch_time = b"2026-01-01T00:00:00.000003Z"
        raw.previous_application_launch_time = b"2026-01-01T00:00:00.000004Z"
        raw.first_product_version = b"0.9"
        raw.first_application_version = b"0.9.1"
        raw.product_version_history_count = 32
        for index in range(32):
            raw.product_version_history[index].value = f"2.{index}".encode()
        raw.downgrade = 1
        raw.installation_record = "2026-12-01T09:30:00Z \u00e9".encode()
        raw.installation_record_source = _native.RECORD_MACHINE
        self.assertEqual(launch._start_result(lib, raw), self.RESULT)

    def test_a_result_goes_into_the_struct_and_back_unchanged(self) -> None:
        lib = _native.library()
        for source in ["none", "user", "machine", "file"]:
            for history in [(), ("1.0",), self.RESULT.product_version_history]:
                result = dataclasses.replace(self.RESULT, installation_record_source=source,
                                             product_version_history=history)
                with self.subTest(source=source, history=len(history)):
                    self.assertEqual(launch._start_result(lib, launch._raw_result(lib, result)),
                                     result)

    def test_a_result_that_no_start_gives_has_no_line(self) -> None:
        for odd in [dict(product_version_history=("1.0",) * 33),
                    dict(installation_record_source="disk"),
                    dict(first_product_launch_time="t" * 32),
                    dict(installation_record="r" * 256),
                    dict(product_version_history=("1\0",))]:
            with self.subTest(odd=odd):
                with self.assertRaises(ValueError):
                    dataclasses.replace(self.RESULT, **odd).to_json()  # type: ignore[arg-type]

    def test_the_longest_result_has_a_line(self) -> None:
        # Every text of control characters at its longest, escaped in six
        # bytes each: the line fits the library's documented size.
        longest = kestrin_launch.StartResult(
            "JustInstalled", "JustInstalled", False, False, "\x01" * 63, "\x01" * 63,
            product_launch_count=-2**63, application_launch_count=-2**63,
            first_product_launch_time="\x01" * 31, first_application_launch_time="\x01" * 31,
            previous_product_launch_time="\x01" * 31,
            previous_application_launch_time="\x01" * 31,
            first_product_version="\x01" * 63, first_application_version="\x01" * 63,
            product_version_history=("\x01" * 63,) * 32, installation_record="\x01" * 255,
            installation_record_source="machine")
        self.assertLess(len(longest.to_json().encode()), _native.START_JSON_SIZE)


class Installed(unittest.TestCase):
    PACKAGE = os.path.dirname(os.path.abspath(kestrin_launch.__file__))

    def test_the_package_is_the_environment_s_and_typed(self) -> None:
        self.assertTrue(self.PACKAGE.startswith(os.path.realpath(sys.prefix) + os.sep)
                        or self.PACKAGE.startswith(sys.prefix + os.sep), self.PACKAGE)
        self.assertTrue(os.path.isfile(os.path.join(self.PACKAGE, "py.typed")))

    def loaded(self, env: Dict[str, str]) -> subprocess.CompletedProcess[str]:
        return subprocess.run(
            [sys.executable, "-c", "import kestrin_launch as k; print(k.__file__); "
             "print(k.library_path()); print(k.decide(k.MemoryStore(), k.MemoryStore(), '1'))"],
            capture_output=True, text=True, env=env, timeout=support.TIMEOUT)

    def test_the_library_is_the_variable_s_else_the_package_s_else_the_system_s(self) -> None:
        beside = os.path.join(self.PACKAGE, _native.SONAME)
        self.assertTrue(os.path.isfile(beside), "the package was installed without the library")
        copy = os.path.join(support.private_folder(self), "kestrin_launch")
        shutil.copytree(self.PACKAGE, copy, ignore=shutil.ignore_patterns("*.so*"))
        system = os.path.dirname(os.path.realpath(support.LIBRARY))
        # A copy that carries the library in lib/, as the platform wheel
        # does, and in its own folder too: lib/ comes first.
        carrying = os.path.join(support.private_folder(self), "kestrin_launch")
        shutil.copytree(self.PACKAGE, carrying)
        os.mkdir(os.path.join(carrying, "lib"))
        carried = os.path.join(carrying, "lib", "libLaunchTypeProcessorC.so")
        shutil.copy(support.LIBRARY, carried)
        cases: List[Tuple[str, Dict[str, Optional[str]], str]] = [
            ("the variable's", {"KESTRIN_C_LIBRARY": support.LIBRARY}, support.LIBRARY),
            ("the package's", {"KESTRIN_C_LIBRARY": None}, beside),
            ("the package's, for an empty variable", {"KESTRIN_C_LIBRARY": ""}, beside),
            ("the package's lib/ before its folder", {"KESTRIN_C_LIBRARY": None,
                                                      "PYTHONPATH": os.path.dirname(carrying)},
             carried),
            ("the system's", {"KESTRIN_C_LIBRARY": None, "PYTHONPATH": os.path.dirname(copy),
                              "LD_LIBRARY_PATH": system}, _native.SONAME),
        ]
        for case, changes, path in cases:
            with self.subTest(case):
                done = self.loaded(support.environment(**changes))
                self.assertEqual(done.returncode, 0, done.stderr)
                module, library, decided = done.stdout.splitlines()
                self.assertEqual(library, path)
                self.assertIn("JustInstalled", decided)
                if "PYTHONPATH" in changes:
                    self.assertEqual(os.path.dirname(module),
                                     os.path.join(str(changes["PYTHONPATH"]), "kestrin_launch"))

    def test_a_named_library_that_does_not_load_is_not_passed_over(self) -> None:
        folder = support.private_folder(self)
        broken = os.path.join(folder, _native.SONAME)
        with open(broken, "wb") as file:
            file.write(b"not a library")
        for named in (broken, os.path.join(folder, "missing.so")):
            with self.subTest(named=named):
                done = self.loaded(support.environment(KESTRIN_C_LIBRARY=named))
                self.assertNotEqual(done.returncode, 0)
                self.assertIn("LibraryNotFoundError", done.stderr)
                self.assertIn(named, done.stderr)


class LibraryVersion(unittest.TestCase):
    """What the loaded library says of its version, through the API and the
    command line."""

    def test_the_numbers_spell_the_text_of_the_project_s_version(self) -> None:
        version = kestrin_launch.library_version()
        self.assertEqual(f"{version.major}.{version.minor}.{version.patch}", version.text)
        expected = os.environ.get("KESTRIN_TEST_VERSION")
        if expected:
            self.assertEqual(version.text, expected)

    def test_the_package_s_version_is_the_project_s_and_the_library_s(self) -> None:
        expected = os.environ.get("KESTRIN_TEST_VERSION")
        if not expected:
            self.skipTest("the project's version is not given")
        self.assertEqual(kestrin_launch.__version__, expected)
        console = os.path.join(os.path.dirname(sys.executable), "kestrin-launch")
        lines = [f"LaunchTypeProcessorC {kestrin_launch.library_version().text} "
                 f"({support.LIBRARY})"]
        env = support.environment(KESTRIN_C_LIBRARY=support.LIBRARY)
        for program, command in [("kestrin_launch", [sys.executable, "-m", "kestrin_launch"]),
                                 ("kestrin-launch", [console])]:
            with self.subTest(program):
                done = subprocess.run([*command, "--version"], capture_output=True, text=True,
                                      env=env, timeout=support.TIMEOUT)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.splitlines(), [f"{program} {expected}", *lines])

    def test_the_version_without_a_library_names_the_package_s_and_fails(self) -> None:
        missing = os.path.join(support.private_folder(self), "missing.so")
        done = support.run_cli(["--version"],
                               env=support.environment(KESTRIN_C_LIBRARY=missing))
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout, f"kestrin_launch {kestrin_launch.__version__}\n")
        self.assertEqual(len(support.our_messages(done.stderr)), 1, done.stderr)
        self.assertIn(missing, done.stderr)

    def test_the_command_line_prints_the_version_and_the_library(self) -> None:
        done = support.run_cli(["library-version"],
                               env=support.environment(KESTRIN_C_LIBRARY=support.LIBRARY))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, f"LaunchTypeProcessorC "
                         f"{kestrin_launch.library_version().text} ({support.LIBRARY})\n")


class LoadFailure(unittest.TestCase):
    """A library that cannot serve is one clear error: the API raises the
    package's exception, and the command line says it in one line."""

    # The first function that the bindings declare, which a library of
    # another kind lacks first.
    FIRST = "kestrin_text_set"

    def functions(self) -> List[str]:
        if not os.path.isfile(HEADER):
            self.skipTest("the header's folder is not given")
        declared = header_functions()
        self.assertIn(self.FIRST, declared)
        return declared

    def partial_library(self, lacking: str) -> str:
        """A library that defines every function of the C interface but
        `lacking`, as an older build would."""
        if not COMPILER:
            self.skipTest("no C++ compiler given")
        folder = support.private_folder(self)
        source = os.path.join(folder, "partial.cpp")
        with open(source, "w", encoding="utf-8") as file:
            file.write("".join(f'extern "C" int {name}() {{ return 0; }}\n'
                               for name in self.functions() if name != lacking))
        built = os.path.join(folder, "libpartial.so")
        made = subprocess.run([COMPILER, "-shared", "-fPIC", source, "-o", built],
                              capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        return built

    def cases(self) -> List[Tuple[str, str, List[str]]]:
        """(case, $KESTRIN_C_LIBRARY, what the message must name)."""
        folder = support.private_folder(self)
        broken = os.path.join(folder, _native.SONAME)
        with open(broken, "wb") as file:
            file.write(b"not a library")
        missing = os.path.join(folder, "missing.so")
        return [
            ("another library", "libc.so.6", ["libc.so.6", self.FIRST, "KESTRIN_C_LIBRARY"]),
            ("a library that does not exist", missing, [missing, "KESTRIN_C_LIBRARY"]),
            ("a file that is no library", broken, [broken, "KESTRIN_C_LIBRARY"]),
        ]

    def test_the_command_line_says_it_in_one_line_and_fails(self) -> None:
        store = support.new_store(self)
        for case, named, names in self.cases():
            with self.subTest(case):
                done = support.run_cli(support.start_arguments(store, "Editor", "1.0"),
                                       env=support.environment(KESTRIN_C_LIBRARY=named))
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(done.stdout, "")
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertTrue(lines[0].startswith(support.PROGRAM + ": "), lines[0])
                for name in names:
                    self.assertIn(name, lines[0])
                self.assertFalse(os.path.exists(store))

    def raised(self, named: str) -> List[str]:
        """What a process that uses the library named `named` is told: the
        exception's class, and its library and missing functions."""
        done = subprocess.run(
            [sys.executable, "-c", "import kestrin_launch as k\n"
             "try:\n    k.decide(k.MemoryStore(), k.MemoryStore(), '1')\n"
             "except k.LibraryNotFoundError as error:\n"
             "    print(type(error).__name__)\n    print(error.library)\n"
             "    print(' '.join(error.missing))\n    print(error)\n"],
            capture_output=True, text=True, timeout=support.TIMEOUT,
            env=support.environment(KESTRIN_C_LIBRARY=named))
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.splitlines()

    def test_another_library_raises_the_package_s_error_naming_what_it_lacks(self) -> None:
        name, library, missing, message = self.raised("libc.so.6")
        self.assertEqual((name, library), ("LibraryMismatchError", "libc.so.6"))
        # libc lacks every function, so the bindings declare the header's.
        self.assertEqual(missing.split()[0], self.FIRST)
        functions = self.functions()
        self.assertEqual(sorted(missing.split()), sorted(functions))
        self.assertIn(f"lacks {self.FIRST} and {len(functions) - 1} other functions", message)

    def test_an_older_build_is_told_the_one_function_it_lacks(self) -> None:
        built = self.partial_library("kestrin_install_machine")
        name, library, missing, message = self.raised(built)
        self.assertEqual((name, library, missing), ("LibraryMismatchError", built,
                                                    "kestrin_install_machine"))
        self.assertIn("lacks kestrin_install_machine;", message)


if __name__ == "__main__":
    unittest.main()
