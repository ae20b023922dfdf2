"""A product's life through the command line and through the API, on the
durable store: the answers, the previous versions, concurrent starts, and
starts whose answer could not be delivered."""

from __future__ import annotations

import contextlib
import json
import os
import pathlib
import sqlite3
import subprocess
import sys
import time
import unittest
from typing import Callable, Dict, List, Optional, Tuple

import support
from support import answer, as_answer, kestrin_launch, run_cli, start_arguments

J, R, U, UP = "JustInstalled", "Reinstalled", "UsualLaunch", "Updated"

# ("install", its date and time) or (app, version, the answer).
LIFE: List[Tuple[object, ...]] = [
    ("install", "2026-12-01T09:30:00.000000Z"),
    ("A", "1.4.2", answer(J, J, True, True)),
    ("A", "1.4.2", answer(U, U, False, False, "1.4.2", "1.4.2")),
    ("B", "1.4.2", answer(U, J, False, True, "1.4.2", "")),
    ("install", "2027-01-05T10:00:00.000000Z"),
    ("A", "1.4.2", answer(R, R, False, False, "1.4.2", "1.4.2")),
    ("B", "1.4.2", answer(U, R, False, False, "1.4.2", "1.4.2")),
    ("A", "1.5.0", answer(UP, UP, True, True, "1.4.2", "1.4.2")),
    ("B", "1.5.0", answer(U, UP, False, True, "1.5.0", "1.4.2")),
    ("B", "1.5.0", answer(U, U, False, False, "1.5.0", "1.5.0")),
    # The same version however it is written, and shown with full stops as
    # the library keeps it, with three components at least.
    ("A", "2-0", answer(UP, UP, True, True, "1.5.0", "1.5.0")),
    ("A", "2.0.0.0", answer(U, U, False, False, "2.0.0", "2.0.0")),
]
PRODUCT = "Tests"


class Life(support.CliTestCase):
    def live(self, install: Callable[[str, str], None],
             start: Callable[[str, str, str], str]) -> List[str]:
        """Plays LIFE on a new store; the lines that the starts gave. Each
        start counts one for the product and its application, and the
        record it used is the last installation's."""
        store = support.new_store(self)
        lines = []
        record = ""
        started: Dict[str, int] = {}
        for step in LIFE:
            if step[0] == "install":
                record = str(step[1])
                install(store, record)
                continue
            app, version, expected = step
            line = start(store, str(app), str(version))
            read = json.loads(line)
            self.assertEqual(support.decided(read), expected, f"{app} at {version}")
            started[str(app)] = started.get(str(app), 0) + 1
            self.assertEqual([read["productLaunchCount"], read["applicationLaunchCount"],
                              read["firstProductVersion"], read["installationRecord"],
                              read["installationRecordSource"]],
                             [len(lines) + 1, started[str(app)], "1.4.2", record, "user"],
                             f"{app} at {version}")
            lines.append(line)
        return lines

    def api_start(self, store: str, app: str, version: str) -> str:
        result: kestrin_launch.StartResult = kestrin_launch.start(app, version, product=PRODUCT,
                                                                  store=store)
        return result.to_json() + "\n"

    def api_install(self, store: str, date_time: str) -> None:
        kestrin_launch.install(product=PRODUCT, store=store, date_time=date_time)

    def host_install(self, store: str, date_time: str) -> None:
        assert support.LAUNCH_HOST is not None
        done = subprocess.run([support.LAUNCH_HOST, "install", "--store", store, "--datetime",
                               date_time], capture_output=True, encoding="utf-8",
                              timeout=support.TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)

    def host_start_line(self, store: str, app: str, version: str) -> str:
        assert support.LAUNCH_HOST is not None
        done = subprocess.run([support.LAUNCH_HOST, *start_arguments(store, app, version),
                               "--json"], capture_output=True, encoding="utf-8",
                              timeout=support.TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    # Two lives give the same lines, launch facts included, but for the
    # launch times, of which only the form is compared.
    def test_the_command_line_and_the_api_give_the_same_lines(self) -> None:
        self.assertEqual(self.timeless_life(self.api_install, self.api_start),
                         self.timeless_life(self.cli_install, self.cli_start_line))

    def test_the_command_line_gives_launch_host_s_lines_but_for_the_launch_times(self) -> None:
        if support.LAUNCH_HOST is None:
            self.skipTest("launch-host is not built")
        self.assertEqual(self.timeless_life(self.cli_install, self.cli_start_line),
                         self.timeless_life(self.host_install, self.host_start_line))

    def timeless_life(self, install: Callable[[str, str], None],
                      start: Callable[[str, str, str], str]) -> List[str]:
        lines = [support.timeless(line) for line in self.live(install, start)]
        # Every start has its first and previous product launch times but
        # the first one, which has no previous start.
        self.assertEqual([line.count('LaunchTime":"TIME"') for line in lines[:2]], [2, 4])
        return lines

    def test_a_stored_text_that_is_no_version_comes_back_as_json(self) -> None:
        # Texts this library never writes, put into the store by hand: the
        # answer is still one line of JSON, with U+FFFD for what is no
        # UTF-8, and launch-host's line to the byte.
        for stored in [b'x"y\\z', b"tab\there\x7f\x01\n", "1.4.2-\u00e9\U0001f600".encode(),
                       b"\xff\xfe", b"cut \xe2\x82", b"\xe2\x82 cut", b"\xed\xa0\x80"]:
            with self.subTest(stored=stored):
                line = self.odd_start(self.cli_start_line, stored)
                self.assertEqual(json.loads(line)["previousProductVersion"],
                                 stored.decode("utf-8", "replace"))
                if support.LAUNCH_HOST is not None:
                    self.assertEqual(support.timeless(line),
                                     support.timeless(self.odd_start(self.host_start_line,
                                                                     stored)))

    def odd_start(self, start: Callable[[str, str, str], str], stored: bytes) -> str:
        store = support.new_store(self)
        start(store, "A", "1.4.2")
        self.set_product_version(store, stored)
        return start(store, "A", "1.4.2")

    @staticmethod
    def set_product_version(store: str, text: bytes) -> None:
        with contextlib.closing(sqlite3.connect(os.path.join(store, "settings.db"))) as database:
            with database:
                changed = database.execute(
                    "UPDATE settings SET value = ? WHERE scope = ? AND key = ?",
                    (text, b"product", b"Version")).rowcount
        assert changed == 1, "the store keeps its settings otherwise than assumed"

    def test_the_default_store_is_the_product_s_own_under_xdg_state_home(self) -> None:
        state = support.private_folder(self)
        env = support.environment(XDG_STATE_HOME=state)
        cases: List[Tuple[str, List[str]]] = [("LaunchHost", []),
                                              ("Other", ["--product", "Other"])]
        for product, arguments in cases:
            with self.subTest(product=product):
                done = run_cli(["start", "--app", "A", "--version", "1", *arguments], env=env)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(json.loads(done.stdout)["product"], J)
                self.assertTrue(os.path.isfile(os.path.join(state, "kestrin", product,
                                                            "settings.db")))

    def test_an_installation_file_stands_in_for_a_record_as_launch_host_s_does(self) -> None:
        # A fresh copy of the installation's file is a reinstallation.
        folder = support.private_folder(self)
        store = support.new_store(self)
        program = os.path.join(folder, "program")
        arguments = [*start_arguments(store, "A", "1.4.2"), "--installation-file", program]
        starts: List[Tuple[str, str]] = [("JustInstalled", "file"), ("UsualLaunch", "file"),
                                         ("Reinstalled", "file")]
        for step, (launch_type, source) in enumerate(starts):
            with self.subTest(step=step):
                if step != 1:
                    with open(program + ".new", "w", encoding="utf-8") as file:
                        file.write("the program")
                    os.replace(program + ".new", program)
                done = run_cli(arguments)
                self.assertEqual(done.returncode, 0, done.stderr)
                line = json.loads(done.stdout)
                self.assertEqual(line["product"], launch_type)
                self.assertEqual(line["installationRecordSource"], source)


class MachineInstallation(unittest.TestCase):
    """A package's maintainer script records the installation once, as
    root, for every user; a user's store answers its time from there."""

    @unittest.skipUnless(os.geteuid() == 0, "a machine's installation is recorded by root")
    def test_every_user_s_store_sees_the_machine_s_installations(self) -> None:
        records = support.private_folder(self)
        os.chmod(records, 0o755)
        store = support.new_store(self)
        previous = os.environ.get("KESTRIN_MACHINE_RECORDS")
        os.environ["KESTRIN_MACHINE_RECORDS"] = records
        try:
            kestrin_launch.install_machine(product="Demo", date_time="2026-12-01T09:30:00Z")
            with open(os.path.join(records, "Demo", "DateTime"), encoding="utf-8") as record:
                self.assertEqual(record.read(), "2026-12-01T09:30:00Z")
            first = kestrin_launch.start("A", "1.4.2", product="Demo", store=store)
            again = kestrin_launch.start("A", "1.4.2", product="Demo", store=store)
            kestrin_launch.install_machine(product="Demo")
            reinstalled = kestrin_launch.start("A", "1.4.2", product="Demo", store=store)
        finally:
            if previous is None:
                del os.environ["KESTRIN_MACHINE_RECORDS"]
            else:
                os.environ["KESTRIN_MACHINE_RECORDS"] = previous
        self.assertEqual([first.product, again.product, reinstalled.product],
                         ["JustInstalled", "UsualLaunch", "Reinstalled"])


class InstallCommand(support.CliTestCase):
    """install --json and --machine, as launch-host has them: the same line
    to the byte, and the text that the next start finds recorded."""

    # Texts that the JSON writer escapes or replaces, and a plain one.
    DATE_TIMES = ["2026-12-01T09:30:00.000000Z", 'a"b\\c', "tab\there\x01\x1f\x7f\n",
                  "\u00e9\u2028\U0001f600", "cut \udce2\udc82", "\udcff\udcfe",
                  "\udced\udca0\udc80"]

    def installed(self, command: List[str], arguments: List[str],
                  env: Optional[Dict[str, str]] = None) -> str:
        done = subprocess.run([*command, "install", *arguments, "--json"], capture_output=True,
                              encoding="utf-8", errors="surrogateescape",
                              timeout=support.TIMEOUT, env=env or support.environment())
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    CLI = [sys.executable, "-m", "kestrin_launch"]

    def test_the_line_is_launch_host_s_and_names_what_the_next_start_finds(self) -> None:
        for date_time in self.DATE_TIMES:
            with self.subTest(date_time=date_time):
                store = support.new_store(self)
                line = self.installed(self.CLI, ["--store", store, "--date-time", date_time])
                recorded = date_time.encode("utf-8", "surrogateescape")
                self.assertEqual(json.loads(line),
                                 {"installed": recorded.decode("utf-8", "replace")})
                started = kestrin_launch.start("A", "1", product=PRODUCT, store=store)
                self.assertEqual(started.installation_record.encode("utf-8", "surrogateescape"),
                                 recorded)
                if support.LAUNCH_HOST is not None:
                    host_store = support.new_store(self)
                    self.assertEqual(line, self.installed(
                        [support.LAUNCH_HOST], ["--store", host_store, "--datetime", date_time]))

    def test_without_a_time_it_is_now_in_the_library_s_form(self) -> None:
        store = support.new_store(self)
        line = json.loads(self.installed(self.CLI, ["--store", store]))
        started = kestrin_launch.start("A", "1", product=PRODUCT, store=store)
        self.assertEqual(line, {"installed": started.installation_record})
        # The library's own launch time of the start that followed, of the
        # same form, a moment later.
        self.assertRegex(line["installed"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$")
        self.assertEqual(len(line["installed"]), len(started.first_product_launch_time))
        self.assertLessEqual(line["installed"], started.first_product_launch_time)
        self.assertEqual(kestrin_launch.install(product=PRODUCT, store=store),
                         kestrin_launch.start("A", "1", product=PRODUCT,
                                              store=store).installation_record)

    @unittest.skipUnless(os.geteuid() == 0, "a machine's installation is recorded by root")
    def test_machine_records_every_user_s_installation(self) -> None:
        records = support.private_folder(self)
        os.chmod(records, 0o755)
        env = support.environment(KESTRIN_MACHINE_RECORDS=records)
        store = support.new_store(self)
        line = self.installed(self.CLI, ["--machine", "--product", "Demo", "--date-time",
                                         "2026-12-01T09:30:00Z"], env)
        self.assertEqual(line, '{"installed":"2026-12-01T09:30:00Z"}\n')
        with open(os.path.join(records, "Demo", "DateTime"), encoding="utf-8") as record:
            self.assertEqual(record.read(), "2026-12-01T09:30:00Z")
        done = run_cli(start_arguments(store, "A", "1") + ["--product", "Demo"], env=env)
        self.assertEqual(json.loads(done.stdout)["installationRecordSource"], "machine",
                         done.stderr)
        if support.LAUNCH_HOST is not None:
            self.assertEqual(line, self.installed(
                [support.LAUNCH_HOST], ["--machine", "--product", "Demo", "--datetime",
                                        "2026-12-01T09:30:00Z"], env))
        # Without --json, as before, it prints nothing.
        done = run_cli(["install", "--machine", "--product", "Demo"], env=env)
        self.assertEqual((done.returncode, done.stdout), (0, ""), done.stderr)

    def test_a_line_that_cannot_be_written_fails_after_the_installation(self) -> None:
        store = support.new_store(self)
        self.cli_start(store, "A", "1.4.2")
        done = run_cli(["install", "--store", store, "--json"], ">/dev/full")
        self.assertEqual(done.returncode, 1, done.stderr)
        messages = support.our_messages(done.stderr)
        self.assertEqual(len(messages), 1, done.stderr)
        self.assertIn("cannot write to standard output", messages[0])
        self.assertIn("the installation was recorded", messages[0])
        self.assertEqual(self.cli_start(store, "A", "1.4.2"),
                         answer(R, R, False, False, "1.4.2", "1.4.2"))


class ConcurrentStarts(support.CliTestCase):
    def test_twelve_applications_starting_at_once_lose_no_start(self) -> None:
        store = support.new_store(self)
        apps = [f"App{index:02}" for index in range(12)]
        command = [sys.executable, "-m", "kestrin_launch"]
        running = [subprocess.Popen([*command, *start_arguments(store, app, "1.4.2")],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, encoding="utf-8",
                                    env=support.environment())
                   for app in apps]
        answers = {}
        for app, process in zip(apps, running):
            out, err = process.communicate(timeout=support.TIMEOUT)
            self.assertEqual(process.returncode, 0, f"{app}: {err}")
            answers[app] = json.loads(out)

        self.assertEqual([app for app in apps if answers[app]["application"] == J], apps)
        self.assertEqual(sum(answer["product"] == J for answer in answers.values()), 1)
        self.assertEqual(sum(answer["firstProductLaunch"] is True
                             for answer in answers.values()), 1)
        # The one that came first saw an empty store; every other one saw
        # the product's version that the first recorded.
        self.assertEqual(sorted(answer["previousProductVersion"] for answer in answers.values()),
                         [""] + ["1.4.2"] * 11)
        for app in apps:
            self.assertEqual(self.cli_start(store, app, "1.4.2"),
                             answer(U, U, False, False, "1.4.2", "1.4.2"), app)


# A host that forks while another of its threads is in the log receiver:
# the receiver waits for the interpreter's lock, which os.fork() holds.
FORK_IN_RECEIVER = """
import os, sys, threading, time
import kestrin_launch

store = sys.argv[1]
entered = threading.Event()

def receive(severity, message):
    if not entered.is_set():
        entered.set()
        time.sleep(0.5)  # lets the main thread take the interpreter and fork

kestrin_launch.set_log_callback(receive)
started = []
thread = threading.Thread(target=lambda: started.append(
    kestrin_launch.start("Parent", "1.4.2", product="Fork", store=store)))
thread.start()
assert entered.wait(30)
child = os.fork()
if child == 0:
    result = kestrin_launch.start("Child", "1.4.2", product="Fork", store=store)
    os._exit(0 if result.first_application_launch else 2)
_, status = os.waitpid(child, 0)
thread.join()
print(os.waitstatus_to_exitcode(status), started[0].first_application_launch)
"""


class ForkedStarts(unittest.TestCase):
    def test_a_fork_while_another_thread_is_in_the_log_receiver_goes_ahead(self) -> None:
        store = support.new_store(self)
        try:
            done = subprocess.run([sys.executable, "-c", FORK_IN_RECEIVER, store],
                                  capture_output=True, encoding="utf-8", timeout=60,
                                  env=support.environment())
        except subprocess.TimeoutExpired:
            self.fail("os.fork() hung while another thread was in the log receiver")
        self.assertEqual(done.returncode, 0, done.stderr)
        # The child started at once, and so did the parent's thread.
        self.assertEqual(done.stdout, "0 True\n", done.stderr)


class UndeliveredAnswers(support.CliTestCase):
    def test_an_answer_that_cannot_be_written_records_nothing(self) -> None:
        for case, redirect in [("standard output closed", ">&-"),
                               ("standard output full", ">/dev/full")]:
            with self.subTest(case):
                store = support.new_store(self)
                self.cli_start(store, "A", "1.4.2")
                for app in ("B", "B"):  # and again: the first recorded nothing
                    done = run_cli(start_arguments(store, app, "1.4.2"), redirect)
                    self.assertEqual(done.returncode, 1, done.stderr)
                    messages = support.our_messages(done.stderr)
                    self.assertEqual(len(messages), 1, done.stderr)
                    self.assertIn("cannot write to standard output", messages[0])
                self.assertEqual(self.cli_start(store, "B", "1.4.2"),
                                 answer(U, J, False, True, "1.4.2", ""))

    def test_a_fresh_installation_that_cannot_be_written_is_given_again(self) -> None:
        store = support.new_store(self)
        done = run_cli(start_arguments(store, "A", "1.4.2"), ">/dev/full")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(self.cli_start(store, "A", "1.4.2"), answer(J, J, True, True))

    def test_the_api_s_deliver_sees_the_answer_and_can_refuse_it(self) -> None:
        store = support.new_store(self)
        delivered: List[kestrin_launch.StartResult] = []
        failure = OSError(28, "no room")

        def refuse(result: kestrin_launch.StartResult) -> None:
            delivered.append(result)
            raise failure

        with self.assertRaises(OSError) as raised:
            kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store, deliver=refuse)
        self.assertIs(raised.exception, failure)
        self.assertEqual([as_answer(result) for result in delivered], [answer(J, J, True, True)])

        # Accepted, the same answer comes back from start() and is recorded.
        result = kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store,
                                      deliver=delivered.append)
        self.assertEqual(delivered[-1], result)
        self.assertEqual(as_answer(result), answer(J, J, True, True))
        self.assertEqual(as_answer(kestrin_launch.start("A", "1.4.2", product=PRODUCT,
                                                        store=store)),
                         answer(U, U, False, False, "1.4.2", "1.4.2"))

    def test_a_start_nested_in_deliver_is_refused_at_once_and_the_outer_one_kept(self) -> None:
        store = support.new_store(self)
        nested: List[BaseException] = []

        def start_again(_result: kestrin_launch.StartResult) -> None:
            began = time.monotonic()
            try:
                kestrin_launch.start("B", "1.4.2", product=PRODUCT, store=store,
                                     busy_timeout_ms=5000)
            except kestrin_launch.KestrinError as error:
                nested.append(error)
            self.assertLess(time.monotonic() - began, 2.5)

        kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store, deliver=start_again)
        self.assertEqual([type(error) for error in nested], [kestrin_launch.NestedStartError])
        self.assertIn("already has a transaction open", str(nested[0]))
        # The outer start was kept, the nested one left nothing.
        self.assertEqual(as_answer(kestrin_launch.start("B", "1.4.2", product=PRODUCT,
                                                        store=store)),
                         answer(U, J, False, True, "1.4.2", ""))


class LaunchFacts(support.CliTestCase):
    def check_facts(self, result: kestrin_launch.StartResult) -> None:
        """The launch facts are of their kinds, and the line gives the same
        ones where it gives them."""
        self.assertIsInstance(result.product_launch_count, int)
        self.assertIsInstance(result.application_launch_count, int)
        for text in [result.first_product_launch_time, result.first_application_launch_time,
                     result.previous_product_launch_time,
                     result.previous_application_launch_time, result.first_product_version,
                     result.first_application_version, result.installation_record,
                     *result.product_version_history]:
            self.assertIsInstance(text, str)
        self.assertIsInstance(result.product_version_history, tuple)
        self.assertLessEqual(len(result.product_version_history), 32)
        self.assertIsInstance(result.first_launch_of_this_version, bool)
        self.assertIsInstance(result.downgrade, bool)
        self.assertIn(result.installation_record_source, ["none", "user", "machine", "file"])
        line = json.loads(result.to_json())
        self.assertEqual(list(line), support.LINE_KEYS)
        self.assertEqual({key: line[key] for key in support.FACT_KEYS}, support.facts_of(result))

    def test_deliver_and_the_caller_see_the_same_launch_facts(self) -> None:
        store = support.new_store(self)
        for version in ["1.4.2", "1.4.2", "1.5.0", "1.4.2"]:
            delivered: List[kestrin_launch.StartResult] = []
            result = kestrin_launch.start("A", version, product=PRODUCT, store=store,
                                          deliver=delivered.append)
            self.assertEqual(delivered, [result])
            self.check_facts(result)

    def test_an_installation_file_is_passed_as_a_path(self) -> None:
        # Each form of the one path names the same file: with no record in
        # the store, its identity is the record of every start, so only the
        # first is an installation.
        store = support.new_store(self)
        records = []
        for path, expected in [(sys.executable, answer(J, J, True, True)),
                               (os.fsencode(sys.executable).decode("utf-8"),
                                answer(U, U, False, False, "1.4.2", "1.4.2")),
                               (pathlib.Path(sys.executable),
                                answer(U, U, False, False, "1.4.2", "1.4.2"))]:
            with self.subTest(path=path):
                result = kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store,
                                              installation_file=path)
                self.check_facts(result)
                self.assertEqual(as_answer(result), expected)
                self.assertEqual(result.installation_record_source, "file")
                self.assertTrue(result.installation_record.startswith("file:"),
                                result.installation_record)
                records.append(result.installation_record)
        self.assertEqual(len(set(records)), 1, records)
        with self.assertRaises(kestrin_launch.BadArgumentError) as raised:
            kestrin_launch.start("B", "1.4.2", product=PRODUCT, store=store,
                                 installation_file="a\0b")
        self.assertIn("installation file must be a path without NUL", str(raised.exception))
        # Nothing of the refused start was recorded.
        self.assertEqual(as_answer(kestrin_launch.start("B", "1.4.2", product=PRODUCT,
                                                        store=store,
                                                        installation_file=sys.executable)),
                         answer(U, J, False, True, "1.4.2", ""))


class BackupAndRestore(unittest.TestCase):
    def test_a_restore_brings_back_what_the_backup_held(self) -> None:
        for through in ["api", "command line"]:
            with self.subTest(through=through):
                store = support.new_store(self)
                backup = os.path.join(os.path.dirname(store), "backup.db")
                kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store)
                kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store)
                if through == "api":
                    kestrin_launch.backup(product=PRODUCT, store=store, file=backup)
                else:
                    done = run_cli(["backup", store, backup, "--product", PRODUCT])
                    self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
                self.assertEqual(os.stat(backup).st_mode & 0o777, 0o600)
                updated = kestrin_launch.start("A", "1.5.0", product=PRODUCT, store=store)
                self.assertEqual(as_answer(updated), answer(UP, UP, True, True, "1.4.2", "1.4.2"))
                if through == "api":
                    kestrin_launch.restore(product=PRODUCT, store=store, file=backup)
                else:
                    done = run_cli(["restore", backup, store, "--product", PRODUCT])
                    self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
                again = kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store)
                self.assertEqual(as_answer(again), answer(U, U, False, False, "1.4.2", "1.4.2"))
                self.assertEqual(again.product_launch_count, 3)
                self.assertEqual(again.product_version_history, ("1.4.2",))

    def test_the_api_refuses_what_the_library_refuses(self) -> None:
        store = support.new_store(self)
        backup = os.path.join(os.path.dirname(store), "backup.db")
        kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store)
        kestrin_launch.backup(product=PRODUCT, store=store, file=backup)

        with self.assertRaises(kestrin_launch.StoreRefusedError) as refused:
            kestrin_launch.backup(product=PRODUCT, store=store, file=backup)
        self.assertIn("refused for safety", str(refused.exception))
        with self.assertRaises(kestrin_launch.StoreRefusedError):
            kestrin_launch.restore(product=PRODUCT, store=store, file=__file__)
        with self.assertRaises(kestrin_launch.BadArgumentError):
            kestrin_launch.backup(product=PRODUCT, store=store, file="")

    def test_the_command_line_fails_as_launch_host_does(self) -> None:
        folder = support.private_folder(self)
        store = os.path.join(folder, "store")
        backup = os.path.join(folder, "backup.db")
        kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store)
        kestrin_launch.backup(product=PRODUCT, store=store, file=backup)
        with open(backup, "rb") as file:
            held = file.read()
        # Each: the arguments, the exit status, and a text of the one line
        # on standard error; 1 is what the library refused, 2 bad usage.
        cases = [
            (["backup", store, backup], 1, "refused: something is there already"),
            (["restore", __file__, store], 1, "not ours"),
            (["backup", os.path.join(folder, "missing"), os.path.join(folder, "new.db")], 1,
             "not found"),
            (["backup", store], 2, "FILE"),
            (["restore", backup], 2, "STORE"),
            (["backup", "", os.path.join(folder, "new.db")], 2, "must not be empty"),
            (["restore", "", store], 2, "must not be empty"),
        ]
        for arguments, status, text in cases:
            with self.subTest(arguments=arguments):
                done = run_cli([*arguments, "--product", PRODUCT])
                self.assertEqual((done.returncode, done.stdout), (status, ""), done.stderr)
                self.assertIn(text, done.stderr)
                if status == 1:
                    self.assertEqual(len(support.our_messages(done.stderr)), 1, done.stderr)
        # Nothing refused changed the store, the backup, or made a file.
        self.assertEqual(sorted(os.listdir(folder)), ["backup.db", "store"])
        with open(backup, "rb") as file:
            self.assertEqual(file.read(), held)
        again = kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store)
        self.assertEqual(again.product_launch_count, 2)


class ResetLaunchCounts(support.CliTestCase):
    def test_a_reset_keeps_what_decides_the_next_starts(self) -> None:
        for reset in ["api", "command line"]:
            with self.subTest(reset=reset):
                store = support.new_store(self)
                kestrin_launch.install(product=PRODUCT, store=store,
                                       date_time="2026-12-01T09:30:00Z")
                kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store)
                kestrin_launch.start("B", "1.4.2", product=PRODUCT, store=store)
                if reset == "api":
                    kestrin_launch.reset_launch_counts(product=PRODUCT, store=store)
                else:
                    done = run_cli(["reset-counts", "--store", store, "--product", PRODUCT])
                    self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
                first = kestrin_launch.start("A", "1.4.2", product=PRODUCT, store=store)
                self.assertEqual(as_answer(first), answer(U, U, False, False, "1.4.2", "1.4.2"))
                then = kestrin_launch.start("B", "1.5.0", product=PRODUCT, store=store)
                self.assertEqual(as_answer(then), answer(UP, UP, True, True, "1.4.2", "1.4.2"))
                # The counts start again at the reset; every other fact stays.
                self.assertEqual([(result.product_launch_count, result.application_launch_count)
                                  for result in (first, then)], [(1, 1), (2, 1)])
                for result in (first, then):
                    self.assertNotEqual(result.first_product_launch_time, "")
                    self.assertNotEqual(result.first_application_launch_time, "")
                    self.assertEqual(result.first_product_version, "1.4.2")
                    self.assertEqual(result.installation_record, "2026-12-01T09:30:00Z")
                    self.assertEqual(result.installation_record_source, "user")
                self.assertEqual(then.product_version_history, ("1.4.2", "1.5.0"))
                # B's start follows A's: its previous product launch is later.
                self.assertGreater(then.previous_product_launch_time,
                                   first.previous_product_launch_time)

    def test_a_reset_is_refused_as_a_start_is(self) -> None:
        with self.assertRaises(kestrin_launch.BadArgumentError):
            kestrin_launch.reset_launch_counts(product="../elsewhere",
                                               store=support.new_store(self))
        with self.assertRaises(kestrin_launch.BadArgumentError):
            kestrin_launch.reset_launch_counts(product=PRODUCT, store=support.new_store(self),
                                               busy_timeout_ms=-1)
        done = run_cli(["reset-counts", "--store", ""])
        self.assertEqual(done.returncode, 2, done.stderr)
        refused = os.path.join(support.private_folder(self), "refused")
        os.mkdir(refused, 0o700)
        with open(os.path.join(refused, "settings.db"), "wb") as file:
            file.write(b"not a database, not ours" * 200)
        done = run_cli(["reset-counts", "--store", refused])
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(len(support.our_messages(done.stderr)), 1, done.stderr)


if __name__ == "__main__":
    unittest.main()
