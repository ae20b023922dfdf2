#!/usr/bin/env python3
"""The ABI checks against doctored copies of the record: each case changes
the record as a build of the change would read, and the check must fail for
what breaks a caller built against the record and pass for what does not.

  abi_check_test.py ABI_FOLDER             the Linux library's check
  abi_check_test.py ABI_FOLDER LIST DLL    the export table's check, on the
                                           built DLL and its recorded LIST

ABI_FOLDER is App/LaunchTypeProcessorC/abi. The cases are checked as a build
of the record's major version, which is bound by it."""

from __future__ import annotations

import copy
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from typing import Callable, List, Tuple

FOLDER = sys.argv[1] if len(sys.argv) > 1 else ""
LISTED = sys.argv[2] if len(sys.argv) > 3 else ""
DLL = sys.argv[3] if len(sys.argv) > 3 else ""
TOOL = os.path.join(FOLDER, "abi.py")
RECORD = os.path.join(FOLDER, "LaunchTypeProcessorC.abi")

Doctor = Callable[[ElementTree.ElementTree], None]


def recorded_major() -> int:
    with open(os.path.join(FOLDER, "version"), encoding="utf-8") as file:
        return int(file.read().split(".")[0])


def struct(tree: ElementTree.ElementTree, name: str) -> ElementTree.Element:
    for found in tree.iter("class-decl"):
        if found.get("name") == name and found.get("is-declaration-only") != "yes":
            return found
    raise KeyError(name)


def member(owner: ElementTree.Element, name: str) -> ElementTree.Element:
    for found in owner.findall("data-member"):
        if found.find("var-decl").get("name") == name:  # type: ignore[union-attr]
            return found
    raise KeyError(name)


def typedef(tree: ElementTree.Element, name: str) -> str:
    for found in tree.iter("typedef-decl"):
        if found.get("name") == name:
            return found.get("id", "")
    raise KeyError(name)


def function(tree: ElementTree.ElementTree, name: str) -> ElementTree.Element:
    for found in tree.iter("function-decl"):
        if found.get("name") == name:
            return found
    raise KeyError(name)


def offset(field: ElementTree.Element) -> int:
    return int(field.get("layout-offset-in-bits", ""))


def add_field(tree: ElementTree.ElementTree, owner_name: str, name: str, type_name: str,
              bits: int, after: str = "", alignment: int = 64) -> None:
    """A field of `bits` bits after the field `after` (the last one when
    empty), the fields behind it moved and the struct grown by a multiple
    of its alignment in bits, as a compiler lays it out."""
    owner = struct(tree, owner_name)
    fields = owner.findall("data-member")
    index = len(fields) if not after else fields.index(member(owner, after)) + 1
    at = offset(fields[index]) if index < len(fields) else int(owner.get("size-in-bits", ""))
    grown = (bits + alignment - 1) // alignment * alignment
    for later in fields[index:]:
        later.set("layout-offset-in-bits", str(offset(later) + grown))
    owner.set("size-in-bits", str(int(owner.get("size-in-bits", "")) + grown))
    added = copy.deepcopy(fields[0])
    added.set("layout-offset-in-bits", str(at))
    variable = added.find("var-decl")
    assert variable is not None
    variable.set("name", name)
    variable.set("type-id", typedef(tree.getroot(), type_name))
    owner.insert(list(owner).index(fields[index - 1]) + 1, added)


def remove_field(tree: ElementTree.ElementTree, owner_name: str, name: str) -> None:
    """The field gone, its followers moved up into its place and the struct
    shrunk as a compiler would, to a multiple of 64 bits."""
    owner = struct(tree, owner_name)
    fields = owner.findall("data-member")
    gone = member(owner, name)
    index = fields.index(gone)
    end = offset(fields[index + 1]) if index + 1 < len(fields) else int(
        owner.get("size-in-bits", ""))
    width = (end - offset(gone)) // 64 * 64
    for later in fields[index + 1:]:
        later.set("layout-offset-in-bits", str(offset(later) - (end - offset(gone))))
    owner.remove(gone)
    owner.set("size-in-bits", str(int(owner.get("size-in-bits", "")) - width))


def swap_fields(tree: ElementTree.ElementTree, owner_name: str, first: str, second: str) -> None:
    owner = struct(tree, owner_name)
    one, other = member(owner, first), member(owner, second)
    at = one.get("layout-offset-in-bits", "")
    one.set("layout-offset-in-bits", other.get("layout-offset-in-bits", ""))
    other.set("layout-offset-in-bits", at)


def retype_field(tree: ElementTree.ElementTree, owner_name: str, name: str,
                 type_name: str) -> None:
    field = member(struct(tree, owner_name), name).find("var-decl")
    assert field is not None
    field.set("type-id", typedef(tree.getroot(), type_name))


def retype_parameter(tree: ElementTree.ElementTree, name: str, index: int,
                     type_name: str) -> None:
    function(tree, name).findall("parameter")[index].set("type-id",
                                                         typedef(tree.getroot(), type_name))


def retype_return(tree: ElementTree.ElementTree, name: str, type_name: str) -> None:
    returned = function(tree, name).find("return")
    assert returned is not None
    returned.set("type-id", typedef(tree.getroot(), type_name))


def remove_function(tree: ElementTree.ElementTree, name: str) -> None:
    for parent in tree.iter():
        for child in list(parent):
            if child.get("name") == name and child.tag in ("function-decl", "elf-symbol"):
                parent.remove(child)


def add_function(tree: ElementTree.ElementTree, name: str, like: str) -> None:
    """A new function of the same type as `like`."""
    for parent in tree.iter():
        for child in list(parent):
            if child.get("name") == like and child.tag in ("function-decl", "elf-symbol"):
                added = copy.deepcopy(child)
                added.set("name", name)
                for attribute in ("mangled-name", "elf-symbol-id"):
                    if attribute in added.attrib:
                        added.set(attribute, name)
                parent.append(added)


def unchanged(tree: ElementTree.ElementTree) -> None:
    del tree


def both(*doctors: Doctor) -> Doctor:
    def doctor(tree: ElementTree.ElementTree) -> None:
        for each in doctors:
            each(tree)
    return doctor


# (what changed, the doctor, whether a caller built against the record
# still works with it)
CASES: List[Tuple[str, Doctor, bool]] = [
    ("nothing", unchanged, True),
    ("a field at the end of kestrin_start_result",
     lambda tree: add_field(tree, "kestrin_start_result", "later", "int64_t", 64), True),
    ("two fields at the end of kestrin_options",
     lambda tree: both(lambda t: add_field(t, "kestrin_options", "later", "size_t", 64),
                       lambda t: add_field(t, "kestrin_options", "last", "int32_t", 32))(tree),
     True),
    ("a new function", lambda tree: add_function(tree, "kestrin_new_call", "kestrin_install"),
     True),
    ("the last field of kestrin_start_result removed",
     lambda tree: remove_field(tree, "kestrin_start_result", "installation_record_source"),
     False),
    ("a field of kestrin_start_result removed, the rest moved up",
     lambda tree: remove_field(tree, "kestrin_start_result", "product_launch_count"), False),
    ("two fields of kestrin_start_result swapped",
     lambda tree: swap_fields(tree, "kestrin_start_result", "product_launch_count",
                              "application_launch_count"), False),
    ("a field inserted inside kestrin_options",
     lambda tree: add_field(tree, "kestrin_options", "inserted", "size_t", 64,
                            after="product_size"), False),
    ("a field at the end of kestrin_version, which has no size",
     lambda tree: add_field(tree, "kestrin_version", "later", "uint32_t", 32,
                                         alignment=32), False),
    ("a field of kestrin_start_result of another type of the same size",
     lambda tree: retype_field(tree, "kestrin_start_result", "downgrade", "uint32_t"), False),
    ("a field at the end of kestrin_start_result and an earlier one retyped",
     both(lambda tree: add_field(tree, "kestrin_start_result", "later", "int64_t", 64),
          lambda tree: retype_field(tree, "kestrin_start_result", "first_product_launch",
                                    "uint32_t")), False),
    ("a field of kestrin_settings_store retyped",
     lambda tree: retype_field(tree, "kestrin_settings_store", "context", "size_t"), False),
    ("kestrin_backup removed", lambda tree: remove_function(tree, "kestrin_backup"), False),
    ("a parameter of kestrin_start of another type",
     lambda tree: retype_parameter(tree, "kestrin_start", 2, "uint32_t"), False),
    ("kestrin_last_error returning another type",
     lambda tree: retype_return(tree, "kestrin_last_error", "int32_t"), False),
]


@unittest.skipIf(DLL, "the export table's check is asked for")
class Check(unittest.TestCase):
    def setUp(self) -> None:
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def check(self, doctor: Doctor, major: int) -> subprocess.CompletedProcess[str]:
        tree = ElementTree.parse(RECORD)
        doctor(tree)
        doctored = os.path.join(self.folder, "doctored.abi")
        tree.write(doctored, encoding="unicode")
        return subprocess.run([sys.executable, TOOL, "check", FOLDER, str(major), doctored],
                              capture_output=True, text=True)

    def test_a_change_passes_only_when_it_breaks_no_caller_of_the_record(self) -> None:
        for name, doctor, compatible in CASES:
            with self.subTest(name):
                done = self.check(doctor, recorded_major())
                self.assertEqual(done.returncode, 0 if compatible else 1,
                                 done.stdout + done.stderr)
                if not compatible:
                    self.assertIn("breaks a caller", done.stderr)

    def test_another_major_version_is_not_bound_by_the_record(self) -> None:
        done = self.check(lambda tree: remove_function(tree, "kestrin_start"),
                          recorded_major() + 1)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("nothing is compared", done.stdout)


# (what the build changed, the recorded names as the doctor leaves them,
# whether a caller built against the record still works with it)
ListDoctor = Callable[[List[str]], List[str]]
EXPORT_CASES: List[Tuple[str, ListDoctor, bool]] = [
    ("nothing", lambda names: names, True),
    ("a name added", lambda names: names[1:], True),
    ("a name removed", lambda names: names + ["kestrin_gone"], False),
    ("a name renamed", lambda names: [f"{names[0]}_renamed"] + names[1:], False),
]


@unittest.skipUnless(DLL, "no DLL given")
class ExportsCheck(unittest.TestCase):
    def test_a_change_passes_only_when_every_recorded_name_is_still_exported(self) -> None:
        with open(os.path.join(FOLDER, LISTED), encoding="utf-8") as file:
            recorded = file.read().split()
        for name, doctor, compatible in EXPORT_CASES:
            with self.subTest(name):
                folder = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, folder)
                shutil.copy(os.path.join(FOLDER, "version"), folder)
                with open(os.path.join(folder, "exports"), "w", encoding="utf-8") as file:
                    file.write("".join(f"{each}\n" for each in doctor(recorded)))
                done = subprocess.run([sys.executable, TOOL, "check-exports", folder,
                                       str(recorded_major()), "exports", DLL],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0 if compatible else 1,
                                 done.stdout + done.stderr)
                if not compatible:
                    self.assertIn("no longer exports", done.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
