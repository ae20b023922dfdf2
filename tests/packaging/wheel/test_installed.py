"""The package as pip installed it from its wheel into a fresh virtual
environment, run there by check_installed.sh with LD_LIBRARY_PATH empty and
no $KESTRIN_C_LIBRARY: it loads the library that it carries and nothing of
the project's beside it, and a product lives through the API and through
the console script alike."""

from __future__ import annotations

import json
import os
import re
import subprocess
import sys
import sysconfig
import tempfile
import unittest
from typing import Callable, Dict, List, Tuple

import kestrin_launch
from kestrin_launch import LaunchType

VERSION = os.environ["KESTRIN_TEST_VERSION"]
PACKAGE = os.path.join(sysconfig.get_path("platlib"), "kestrin_launch")
CARRIED = os.path.join(PACKAGE, "lib", "libLaunchTypeProcessorC.so")
CONSOLE = os.path.join(os.path.dirname(sys.executable), "kestrin-launch")
TIMEOUT = 120

J, R, U, UP = "JustInstalled", "Reinstalled", "UsualLaunch", "Updated"
# ("install", its time) or (application, version, product's and
# application's launch types, product's launch count).
LIFE: List[Tuple[str, ...]] = [
    ("Editor", "1.4.2", J, J, "1"),
    ("Editor", "1.4.2", U, U, "2"),
    ("Viewer", "1.4.2", U, J, "3"),
    ("install", "2026-12-01T09:30:00.000000Z"),
    ("Editor", "1.4.2", R, R, "4"),
    ("Editor", "1.5.0", UP, UP, "5"),
]
PRODUCT = "WheelTests"
# A launch time of a line: two lives at different moments differ in those.
LAUNCH_TIME = re.compile(r'LaunchTime":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z"')


def new_store(test: unittest.TestCase) -> str:
    folder = tempfile.TemporaryDirectory(prefix="kestrin-wheel-")
    test.addCleanup(folder.cleanup)
    return os.path.join(folder.name, "store")


def console(*arguments: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run([CONSOLE, *arguments], capture_output=True, encoding="utf-8",
                          timeout=TIMEOUT)


class Environment(unittest.TestCase):
    def test_it_is_the_fresh_one_that_the_test_promises(self) -> None:
        self.assertEqual(os.environ.get("LD_LIBRARY_PATH"), "")
        self.assertNotIn("KESTRIN_C_LIBRARY", os.environ)
        self.assertEqual(os.path.dirname(kestrin_launch.__file__), PACKAGE)
        self.assertNotEqual(sys.prefix, sys.base_prefix)
        self.assertTrue(os.path.isfile(CONSOLE), CONSOLE)


class Carried(unittest.TestCase):
    def test_the_package_loads_the_library_it_carries_and_nothing_of_ours_beside_it(self) -> None:
        kestrin_launch.start("A", "1.0", product=PRODUCT, store=new_store(self))
        self.assertEqual(kestrin_launch.library_path(), CARRIED)
        with open("/proc/self/maps", encoding="utf-8") as maps:
            mapped = {line.split(maxsplit=5)[5].strip() for line in maps
                      if len(line.split(maxsplit=5)) == 6}
        ours = sorted(path for path in mapped
                      if any(name in os.path.basename(path)
                             for name in ("LaunchTypeProcessor", "glog", "sqlite", "Kestrin")))
        self.assertEqual(ours, [os.path.realpath(CARRIED)])

    def test_the_versions_are_the_project_s(self) -> None:
        self.assertEqual(kestrin_launch.__version__, VERSION)
        self.assertEqual(kestrin_launch.library_version().text, VERSION)
        done = console("--version")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, f"kestrin-launch {VERSION}\n"
                                      f"LaunchTypeProcessorC {VERSION} ({CARRIED})\n")


class Life(unittest.TestCase):
    """LIFE through each route, on a store of its own: the answers, the
    counts, and the same line of each start but for its launch times."""

    def api_start(self, store: str, app: str, version: str) -> str:
        result = kestrin_launch.start(app, version, product=PRODUCT, store=store)
        self.assertIsInstance(result.product, LaunchType)
        self.assertIsInstance(result.application, LaunchType)
        line = result.to_json()
        read = json.loads(line)
        self.assertEqual((read["product"], read["application"]),
                         (result.product, result.application))
        return line + "\n"

    def api_install(self, store: str, date_time: str) -> None:
        self.assertEqual(kestrin_launch.install(product=PRODUCT, store=store,
                                                date_time=date_time), date_time)

    def console_start(self, store: str, app: str, version: str) -> str:
        done = console("start", "--product", PRODUCT, "--store", store, "--app", app,
                       "--version", version)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.count("\n"), 1, done.stdout)
        return done.stdout

    def console_install(self, store: str, date_time: str) -> None:
        done = console("install", "--product", PRODUCT, "--store", store, "--date-time",
                       date_time, "--json")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, f'{{"installed":"{date_time}"}}\n')

    def test_fresh_usual_reinstalled_and_updated_starts(self) -> None:
        Start = Callable[[str, str, str], str]
        Install = Callable[[str, str], None]
        routes: List[Tuple[str, Start, Install]] = [
            ("api", self.api_start, self.api_install),
            ("console script", self.console_start, self.console_install)]
        lines: Dict[str, List[str]] = {}
        for route, start, install in routes:
            store = new_store(self)
            lines[route] = []
            for step in LIFE:
                with self.subTest(route=route, step=step):
                    if step[0] == "install":
                        install(store, step[1])
                        continue
                    app, version, product, application, count = step
                    line = start(store, app, version)
                    read = json.loads(line)
                    self.assertEqual([read["product"], read["application"],
                                      read["productLaunchCount"]],
                                     [product, application, int(count)])
                    lines[route].append(LAUNCH_TIME.sub('LaunchTime":"TIME"', line))
        self.assertEqual(lines["console script"], lines["api"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
