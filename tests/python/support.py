"""What the package's tests share: the built library, private store
folders, and the command line run as a separate process."""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from typing import Dict, List, Optional, Sequence

# Set by the CTest fixture that made the environment.
LIBRARY = os.environ["KESTRIN_TEST_LIBRARY"]
LAUNCH_HOST = os.environ.get("KESTRIN_TEST_LAUNCH_HOST") or None

# The tests in this process load the build's library by name; the
# lookup's other routes are played in processes of their own.
os.environ["KESTRIN_C_LIBRARY"] = LIBRARY

import kestrin_launch  # after the variable that it reads

__all__ = ["kestrin_launch", "LIBRARY", "LAUNCH_HOST"]

PROGRAM = "kestrin_launch"
TIMEOUT = 120


def private_folder(test: unittest.TestCase) -> str:
    """A folder of the user's alone (mkdtemp makes it 0700), removed after
    the test: the store refuses folders that others may write, and /tmp
    itself."""
    folder = tempfile.mkdtemp(prefix="kestrin-python-")
    test.addCleanup(shutil.rmtree, folder, True)
    return folder


def new_store(test: unittest.TestCase) -> str:
    """Where a store that does not exist yet would go."""
    return os.path.join(private_folder(test), "store")


def environment(**changes: Optional[str]) -> Dict[str, str]:
    """This process's environment with `changes`; None removes a variable."""
    made = dict(os.environ)
    for name, value in changes.items():
        if value is None:
            made.pop(name, None)
        else:
            made[name] = value
    return made


def run_cli(arguments: Sequence[str], redirect: str = "",
            env: Optional[Dict[str, str]] = None) -> subprocess.CompletedProcess[str]:
    """`python -m kestrin_launch ARGUMENTS`, through the shell when
    `redirect` (such as ">&-") rearranges its standard output."""
    command: List[str] = [sys.executable, "-m", "kestrin_launch", *arguments]
    if redirect:
        command = ["/bin/sh", "-c", f'exec "$0" "$@" {redirect}', *command]
    return subprocess.run(command, capture_output=True, encoding="utf-8", errors="strict",
                          timeout=TIMEOUT, env=env if env is not None else environment())


def our_messages(stderr: str) -> List[str]:
    """The program's own lines on standard error, without glog's records."""
    return [line for line in stderr.splitlines() if line.startswith(PROGRAM + ":")]


def start_arguments(store: str, app: str, version: str) -> List[str]:
    return ["start", "--store", store, "--app", app, "--version", version]


class CliTestCase(unittest.TestCase):
    def cli_start_line(self, store: str, app: str, version: str) -> str:
        """The line of one start that must succeed, checked to be one line
        of JSON."""
        done = run_cli(start_arguments(store, app, version))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(our_messages(done.stderr), [])
        self.assertTrue(done.stdout.endswith("\n") and done.stdout.count("\n") == 1,
                        repr(done.stdout))
        self.assertEqual(list(json.loads(done.stdout)), LINE_KEYS)
        return done.stdout

    def cli_start(self, store: str, app: str, version: str) -> Dict[str, object]:
        """The decision's part of a start's line, whose keys cli_start_line
        checked."""
        answer: object = json.loads(self.cli_start_line(store, app, version))
        assert isinstance(answer, dict), answer
        return decided(answer)

    def cli_install(self, store: str, date_time: str) -> None:
        done = run_cli(["install", "--store", store, "--date-time", date_time])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "")


def answer(product: str, application: str, first_product: bool, first_application: bool,
           previous_product: str = "", previous_application: str = "") -> Dict[str, object]:
    """A start's answer as json.loads gives it."""
    return {"product": product, "application": application,
            "firstProductLaunch": first_product, "firstApplicationLaunch": first_application,
            "previousProductVersion": previous_product,
            "previousApplicationVersion": previous_application}


def as_answer(result: kestrin_launch.StartResult) -> Dict[str, object]:
    return answer(result.product, result.application, result.first_product_launch,
                  result.first_application_launch, result.previous_product_version,
                  result.previous_application_version)


# The keys of a start's line: the decision's, then the launch facts'.
DECISION_KEYS = ["product", "application", "firstProductLaunch", "firstApplicationLaunch",
                 "previousProductVersion", "previousApplicationVersion"]
FACT_KEYS = ["productLaunchCount", "applicationLaunchCount", "firstProductLaunchTime",
             "firstApplicationLaunchTime", "previousProductLaunchTime",
             "previousApplicationLaunchTime", "firstProductVersion", "firstApplicationVersion",
             "productVersionHistory", "firstLaunchOfThisVersion", "downgrade",
             "installationRecord", "installationRecordSource"]
# StartResultJson, the one writer of the line, writes them in this order.
LINE_KEYS = DECISION_KEYS + FACT_KEYS


def decided(answer: Dict[str, object]) -> Dict[str, object]:
    """The decision's part of a line that json.loads gave."""
    return {key: answer[key] for key in DECISION_KEYS}


# A launch time as the line gives it: UTC, to the microsecond.
_LAUNCH_TIME = re.compile(r'"((?:first|previous)(?:Product|Application)LaunchTime)":'
                          r'"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z"')


def timeless(line: str) -> str:
    """`line` with each launch time of the right form read as "TIME": two
    lives played at different moments give the same lines but for those."""
    return _LAUNCH_TIME.sub(r'"\1":"TIME"', line)


def facts_of(result: kestrin_launch.StartResult) -> Dict[str, object]:
    """A result's launch facts under the line's keys."""
    return {
        "productLaunchCount": result.product_launch_count,
        "applicationLaunchCount": result.application_launch_count,
        "firstProductLaunchTime": result.first_product_launch_time,
        "firstApplicationLaunchTime": result.first_application_launch_time,
        "previousProductLaunchTime": result.previous_product_launch_time,
        "previousApplicationLaunchTime": result.previous_application_launch_time,
        "firstProductVersion": result.first_product_version,
        "firstApplicationVersion": result.first_application_version,
        "productVersionHistory": list(result.product_version_history),
        "firstLaunchOfThisVersion": result.first_launch_of_this_version,
        "downgrade": result.downgrade,
        "installationRecord": result.installation_record,
        "installationRecordSource": result.installation_record_source,
    }
