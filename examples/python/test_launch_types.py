#!/usr/bin/env python3
"""Plays a product's life with launch_types.py as a host would run it.

    python3 test_launch_types.py [--library PATH] [unittest options]

Without --library the example finds the library itself: $KESTRIN_C_LIBRARY,
or else the build tree's.
"""

import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile
import unittest

EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "launch_types.py")
LIBRARY = None


def answer(product, application, first_product, first_application):
    """The line that `launch-host start --json` prints, written out rather
    than made with json.dumps, so that a difference of form shows too."""
    return ('{"product":"%s","application":"%s","firstProductLaunch":%s,'
            '"firstApplicationLaunch":%s}\n'
            % (product, application, str(first_product).lower(), str(first_application).lower()))


class LaunchTypes(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.state = os.path.join(self.folder, "STATE.json")

    def run_example(self, app, version):
        command = [sys.executable, EXAMPLE, self.state, "--app", app, "--version", version]
        if LIBRARY:
            command += ["--library", LIBRARY]
        return subprocess.run(command, capture_output=True, timeout=60)

    def start(self, app, version):
        """One start that must succeed; its answer."""
        done = self.run_example(app, version)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        # The library's log record comes through the callback, as the
        # program's own, beside whatever glog writes as the host left it.
        log = done.stderr.decode(errors="replace").splitlines()
        ours = [line for line in log if line.startswith("launch_types: ")]
        self.assertEqual(len(ours), 1, log)
        self.assertIn("product launch type = ", ours[0])
        return done.stdout.decode()

    def read_state(self):
        with open(self.state, encoding="utf-8") as file:
            return json.load(file)

    def write_state(self, state):
        with open(self.state, "w", encoding="utf-8") as file:
            json.dump(state, file)

    def state_bytes(self):
        with open(self.state, "rb") as file:
            return file.read()

    def test_a_fresh_installation(self):
        self.assertEqual(self.start("A", "1.4.2"),
                         answer("JustInstalled", "JustInstalled", True, True))
        state = self.read_state()
        # Each value keeps its kind: the library reads ProductInstallType
        # back as an integer and the markers as texts.
        self.assertEqual(state["product"]["ProductInstallType"], 1)
        self.assertEqual(state["product"]["IsRun"], "true")
        self.assertEqual(state["applications"]["A"]["IsRun"], "true")
        self.assertEqual(state["product"]["Version"], "1-4-2")
        # The atomic write leaves no temporary file behind.
        self.assertEqual(os.listdir(self.folder), ["STATE.json"])

    def test_a_usual_start_changes_nothing(self):
        self.start("A", "1.4.2")
        before = self.state_bytes()
        inode = os.stat(self.state).st_ino
        for _ in range(2):
            self.assertEqual(self.start("A", "1.4.2"),
                             answer("UsualLaunch", "UsualLaunch", False, False))
        self.assertEqual(self.state_bytes(), before)
        self.assertEqual(os.stat(self.state).st_ino, inode, "the file was replaced")

    def test_an_update(self):
        self.start("A", "1.4.2")
        # The first start of a new version is a first launch, as a fresh one is.
        self.assertEqual(self.start("A", "1.5.0"), answer("Updated", "Updated", True, True))
        self.assertEqual(self.read_state()["product"]["Version"], "1-5-0")
        self.assertEqual(self.start("A", "1.5.0"),
                         answer("UsualLaunch", "UsualLaunch", False, False))

    def test_a_second_application(self):
        self.start("A", "1.4.2")
        self.assertEqual(self.start("B", "1.4.2"),
                         answer("UsualLaunch", "JustInstalled", False, True))
        self.assertEqual(self.start("A", "1.4.2"),
                         answer("UsualLaunch", "UsualLaunch", False, False))

    def test_a_reinstallation(self):
        self.start("A", "1.4.2")
        state = self.read_state()
        state["product"]["DateTime"] = "2026-03-01T09:30:00Z"
        self.write_state(state)
        self.assertEqual(self.start("A", "1.4.2"),
                         answer("Reinstalled", "Reinstalled", False, False))
        self.assertEqual(self.read_state()["applications"]["A"]["InstallDateTime"],
                         "2026-03-01T09:30:00Z")
        self.assertEqual(self.start("A", "1.4.2"),
                         answer("UsualLaunch", "UsualLaunch", False, False))

    def test_a_text_that_is_not_utf8_keeps_its_bytes(self):
        self.start("A", "1.4.2")
        stamp = {"bytes": base64.b64encode(b"\xff\x00stamp\xfe").decode("ascii")}
        state = self.read_state()
        state["product"]["DateTime"] = stamp
        self.write_state(state)
        self.assertEqual(self.start("A", "1.4.2"),
                         answer("Reinstalled", "Reinstalled", False, False))
        self.assertEqual(self.read_state()["applications"]["A"]["InstallDateTime"], stamp)
        # The copy compares equal byte for byte with what it was copied from.
        self.assertEqual(self.start("A", "1.4.2"),
                         answer("UsualLaunch", "UsualLaunch", False, False))

    def test_a_failing_callback_is_a_failure_that_records_nothing(self):
        self.start("A", "1.4.2")
        before = self.state_bytes()
        # The example itself, with a clock that fails.
        script = ("import runpy, sys, time\n"
                  "def broken(): raise OSError('no clock')\n"
                  "time.time_ns = broken\n"
                  "sys.argv = sys.argv[1:]\n"
                  "runpy.run_path(sys.argv[0], run_name='__main__')\n")
        command = [sys.executable, "-c", script, EXAMPLE, self.state, "--app", "B",
                   "--version", "1.4.2"] + (["--library", LIBRARY] if LIBRARY else [])
        done = subprocess.run(command, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout, b"")
        # The library's message, which a later kestrin_ call would clear.
        self.assertRegex(done.stderr.decode(errors="replace").splitlines()[-1],
                         r"^launch_types: \S")
        self.assertEqual(self.state_bytes(), before)

    def test_a_bad_version_is_bad_usage_and_touches_nothing(self):
        for version in ["", "1.x", "1..2", "1.2.3.4.5", "-1", "1.2.", "v1", "4294967296", "١"]:
            with self.subTest(version=version):
                done = self.run_example("A", version)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, b"")
                self.assertFalse(os.path.exists(self.state), "a state file was created")
        self.start("A", "1.4.2")
        before = self.state_bytes()
        done = self.run_example("A", "1.5.x")
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertEqual(self.state_bytes(), before)


if __name__ == "__main__":
    options = argparse.ArgumentParser(add_help=False)
    options.add_argument("--library", metavar="PATH")
    known, rest = options.parse_known_args()
    LIBRARY = known.library
    unittest.main(argv=[sys.argv[0]] + rest)
