"""Failures come back as the library's statuses, each as its exception with
the library's message, and record nothing; the command line turns them into
one line and exit status 1, and its usage errors into 2."""

from __future__ import annotations

import contextlib
import os
import sqlite3
import threading
import time
import unittest
from typing import Callable, Dict, Iterator, List, Optional, Tuple

import support
from support import answer, as_answer, kestrin_launch, run_cli, start_arguments

PRODUCT = "Tests"
GARBAGE = bytes(range(256)) * 16


class Statuses(unittest.TestCase):
    def test_bad_arguments(self) -> None:
        store = support.new_store(self)
        cases: List[Tuple[str, Callable[[], object], str]] = [
            ("an empty application", lambda: kestrin_launch.start(
                "", "1.4.2", product=PRODUCT, store=store), "application's name"),
            ("an application that is no UTF-8", lambda: kestrin_launch.start(
                "A\udcff", "1.4.2", product=PRODUCT, store=store), "application's name"),
            ("an application's name with a backslash", lambda: kestrin_launch.start(
                "Editor\\Tools", "1.4.2", product=PRODUCT, store=store),
             "an application's name must be non-empty UTF-8 without NUL or backslash"),
            ("an empty product", lambda: kestrin_launch.start(
                "A", "1.4.2", product="", store=store), "product's name"),
            ("an empty product, installing", lambda: kestrin_launch.install(
                product="", store=store), "product's name"),
            ("a product that names a folder", lambda: kestrin_launch.start(
                "A", "1.4.2", product="../elsewhere"), "product's name"),
            ("five components", lambda: kestrin_launch.start(
                "A", "1.2.3.4.5", product=PRODUCT, store=store), "not a version"),
            ("five integers", lambda: kestrin_launch.start(
                "A", (1, 2, 3, 4, 5), product=PRODUCT, store=store), "1 to 4 components, not 5"),
            ("no integer", lambda: kestrin_launch.start(
                "A", (), product=PRODUCT, store=store), "1 to 4 components, not 0"),
            ("a component beyond 32 bits", lambda: kestrin_launch.start(
                "A", (1, 2**32), product=PRODUCT, store=store), "component"),
            ("a busy timeout beyond 32 bits", lambda: kestrin_launch.start(
                "A", "1.4.2", product=PRODUCT, store=store, busy_timeout_ms=2**32),
             "busy_timeout_ms"),
        ]
        for case, call, message in cases:
            with self.subTest(case):
                with self.assertRaises(kestrin_launch.BadArgumentError) as raised:
                    call()
                self.assertEqual(raised.exception.status, 7)
                self.assertIsInstance(raised.exception, ValueError)
                self.assertIn(message, raised.exception.message)
        # Refused before the store was opened, let alone made.
        self.assertFalse(os.path.exists(store))

    def test_a_store_that_is_not_ours_is_refused_and_left_as_it_was(self) -> None:
        store = os.path.join(support.private_folder(self), "store")
        os.mkdir(store, 0o700)
        database = os.path.join(store, "settings.db")
        with open(database, "wb") as file:
            file.write(GARBAGE)
        calls: List[Callable[[], object]] = [
            lambda: kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store),
            lambda: kestrin_launch.install(product=PRODUCT, store=store)]
        for call in calls:
            with self.assertRaises(kestrin_launch.StoreRefusedError) as raised:
                call()
            self.assertEqual(raised.exception.status, 5)
            self.assertEqual(raised.exception.reason, "not ours")
            self.assertIn(database, raised.exception.message)
        with open(database, "rb") as file:
            self.assertEqual(file.read(), GARBAGE)
        self.assertEqual(os.listdir(store), ["settings.db"])

    def test_a_store_that_others_may_write_is_refused(self) -> None:
        store = os.path.join(support.private_folder(self), "store")
        os.mkdir(store)
        os.chmod(store, 0o777)
        with self.assertRaises(kestrin_launch.StoreRefusedError) as raised:
            kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store)
        self.assertEqual(raised.exception.reason, "refused for safety")
        self.assertEqual(os.listdir(store), [])

    def test_each_refusal_carries_the_library_s_reason(self) -> None:
        folder = support.private_folder(self)
        newer = os.path.join(folder, "newer")
        usual = os.path.join(folder, "usual")
        for store in (newer, usual):
            kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store)
        database = sqlite3.connect(os.path.join(newer, "settings.db"))
        database.execute("PRAGMA user_version = 99")
        database.close()
        garbage = os.path.join(folder, "garbage.db")
        with open(garbage, "wb") as file:
            file.write(GARBAGE)
        cases: List[Tuple[str, Callable[[], object], str]] = [
            ("a store of a newer schema", lambda: kestrin_launch.start(
                "A", "1.4.2", product=PRODUCT, store=newer), "newer schema"),
            ("a backup of a store that does not exist", lambda: kestrin_launch.backup(
                product=PRODUCT, store=os.path.join(folder, "missing"),
                file=os.path.join(folder, "fresh.db")), "not found"),
            ("a backup onto a file that is there", lambda: kestrin_launch.backup(
                product=PRODUCT, store=usual, file=garbage), "refused for safety"),
            ("a restore from a file that is no store", lambda: kestrin_launch.restore(
                product=PRODUCT, store=os.path.join(folder, "restored"), file=garbage),
             "not ours"),
        ]
        for case, call, reason in cases:
            with self.subTest(case):
                with self.assertRaises(kestrin_launch.StoreRefusedError) as raised:
                    call()
                self.assertEqual(raised.exception.reason, reason)
                self.assertTrue(raised.exception.message.startswith(reason + ": "),
                                raised.exception.message)

    @contextlib.contextmanager
    def held(self, store: str) -> Iterator[None]:
        """The store's database held by another writer, as another start
        would hold it."""
        database = sqlite3.connect(os.path.join(store, "settings.db"), isolation_level=None)
        try:
            database.execute("BEGIN IMMEDIATE")
            yield
            database.execute("ROLLBACK")
        finally:
            database.close()

    def test_a_held_store_is_busy_after_the_timeout_and_records_nothing(self) -> None:
        store = support.new_store(self)
        kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store)
        calls: List[Tuple[str, Callable[[], object]]] = [
            ("start", lambda: kestrin_launch.start("B", "1.4.2", product=PRODUCT, store=store,
                                                   busy_timeout_ms=200)),
            ("install", lambda: kestrin_launch.install(product=PRODUCT, store=store,
                                                       date_time="x", busy_timeout_ms=200)),
        ]
        with self.held(store):
            for name, call in calls:
                with self.subTest(name):
                    began = time.monotonic()
                    with self.assertRaises(kestrin_launch.BusyError) as raised:
                        call()
                    waited = time.monotonic() - began
                    self.assertEqual(raised.exception.status, 4)
                    self.assertTrue(raised.exception.message)
                    # It waited for its own timeout, not the default 30 s.
                    self.assertGreaterEqual(waited, 0.15)
                    self.assertLess(waited, 10)
        # Neither the start of B nor the installation was recorded.
        self.assertEqual(as_answer(kestrin_launch.start("B", "1.4.2", product=PRODUCT,
                                                        store=store)),
                         answer("UsualLaunch", "JustInstalled", False, True, "1.4.2", ""))

    def test_a_busy_timeout_past_int_max_waits(self) -> None:
        store = support.new_store(self)
        kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store)
        for timeout in (2**31, 3000000000, 0xFFFFFFFF):
            with self.subTest(timeout):
                database = sqlite3.connect(os.path.join(store, "settings.db"),
                                           isolation_level=None, check_same_thread=False)
                database.execute("BEGIN IMMEDIATE")
                # Released in a moment, while the start waits.
                release = threading.Timer(0.3, lambda: database.execute("ROLLBACK"))
                release.start()
                try:
                    began = time.monotonic()
                    kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store,
                                         busy_timeout_ms=timeout)
                    self.assertGreaterEqual(time.monotonic() - began, 0.25)
                finally:
                    release.join()
                    database.close()

class CommandLineFailures(unittest.TestCase):
    def test_a_failure_is_one_line_and_exit_status_1(self) -> None:
        folder = support.private_folder(self)
        refused = os.path.join(folder, "refused")
        os.mkdir(refused, 0o700)
        with open(os.path.join(refused, "settings.db"), "wb") as file:
            file.write(GARBAGE)
        missing = os.path.join(folder, "missing.so")
        cases: List[Tuple[str, List[str], Dict[str, Optional[str]], str]] = [
            ("a refused store", start_arguments(refused, "A", "1.4.2"), {}, "not ours: "),
            ("a library that does not load", start_arguments(os.path.join(folder, "s"), "A", "1"),
             {"KESTRIN_C_LIBRARY": missing}, missing),
            ("a missing installation file",
             [*start_arguments(os.path.join(folder, "s"), "A", "1"), "--installation-file",
              os.path.join(folder, "no such file")], {}, "no such file"),
        ]
        for case, arguments, variables, message in cases:
            with self.subTest(case):
                done = run_cli(arguments, env=support.environment(**variables))
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(done.stdout, "")
                messages = support.our_messages(done.stderr)
                self.assertEqual(len(messages), 1, done.stderr)
                self.assertIn(message, messages[0])

    def test_bad_usage_is_exit_status_2(self) -> None:
        store = support.new_store(self)
        usages: List[List[str]] = [
            [], ["begin"], ["start", "--store", store, "--version", "1"],
            ["start", "--store", store, "--app", "A"],
            start_arguments(store, "", "1.4.2"),
            start_arguments(store, "A", "1.4.2.0.1"),
            start_arguments(store, "A", "1.x"),
            start_arguments(store, "A", ""),
            start_arguments(store, "A", "4294967296"),
            [*start_arguments(store, "A", "1"), "--busy-timeout", "-1"],
            ["install", "--store", store, "--app", "A"],
            ["install", "--store", store, "--machine"],
            ["install", "--store", store, "--json", "yes"],
            [*start_arguments(store, "A", "1"), "--installation-file", ""],
        ]
        for arguments in usages:
            with self.subTest(arguments=arguments):
                done = run_cli(arguments)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, "")
        self.assertFalse(os.path.exists(store))

    def test_a_name_that_breaks_its_rule_is_bad_usage_as_for_launch_host(self) -> None:
        # The names that the library refuses, each with the option it is
        # given to and the part of the library's reason that names the fault.
        store = support.new_store(self)
        names: List[Tuple[str, str, str]] = [
            ("--app", "a\\b", "backslash"),
            ("--app", "\udcff", "UTF-8"),
            ("--product", "..", "product's name"),
            ("--product", "\udcfe", "UTF-8"),
            ("--product", "a/b", "slash"),
        ]
        for option, name, reason in names:
            for command in (["start", "--store", store, "--app", "A", "--version", "1"],
                            ["install", "--store", store], ["reset-counts", "--store", store]):
                if option == "--app" and command[0] != "start":
                    continue
                with self.subTest(command=command[0], option=option, name=name):
                    done = run_cli([*command, option, name])
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertEqual(done.stdout, "")
                    self.assertIn(reason, done.stderr)
        self.assertFalse(os.path.exists(store))


if __name__ == "__main__":
    unittest.main()
