"""The command line: launch-host's start, install, reset-counts, backup and
restore over the package, as the console script `kestrin-launch` or
`python3 -m kestrin_launch`.

    kestrin-launch start [--store DIR] --app NAME --version VERSION
                         [--installation-file PATH] [--product NAME]
                         [--busy-timeout MS]
    kestrin-launch install [--store DIR | --machine] [--product NAME]
                           [--date-time TEXT] [--json] [--busy-timeout MS]
    kestrin-launch reset-counts [--store DIR] [--product NAME] [--busy-timeout MS]
    kestrin-launch backup STORE FILE [--product NAME] [--busy-timeout MS]
    kestrin-launch restore FILE STORE [--product NAME] [--busy-timeout MS]
    kestrin-launch library-version
    kestrin-launch --version

start prints the line that `launch-host start --json` prints, the launch
facts included. It is written before the start is committed: when it cannot
be written (standard output closed, full, or a closed pipe), nothing is
recorded and the next start gives the same answer. install records an
installation in the product's store, or with --machine the machine's record
for every user (as root); with --json it then prints launch-host's line
{"installed":"TEXT"}, the text recorded, and otherwise nothing. Unlike
launch-host's, that line follows the commit, since the C interface gives no
answer before it: when it cannot be written the command fails, and the
installation stays recorded. reset-counts sets the launch counts of the
product and its applications back to zero, keeping everything else, and
prints nothing. backup writes a consistent copy of the store folder STORE
into the new file FILE, and restore replaces what STORE holds with the
backup FILE in one step; both print nothing. library-version prints the
loaded library's version and where it came from, as
"LaunchTypeProcessorC 1.0.0 (PATH)"; --version prints the package's
version, "kestrin-launch 1.0.0", and then that line.

The product, "LaunchHost" unless given, chooses its machine-wide
installation record and, without --store, its default store, by the
library's rule that each command's --help shows. A store belongs to one
product.

Exit status: 0 done, 1 failed (one line on standard error), 2 bad usage.
"""

from __future__ import annotations

import argparse
import io
import json
import os
import sys
from typing import List, NoReturn, Optional, Sequence, Union

from . import _native
from .errors import BadArgumentError, KestrinError
from .launch import (StartResult, backup, install, install_machine, name_fault,
                     reset_launch_counts, restore, start, version_of)

# The names it is run by: `python3 -m kestrin_launch` and the console script.
PROGRAM = "kestrin_launch"
CONSOLE_PROGRAM = "kestrin-launch"
DEFAULT_PRODUCT = "LaunchHost"
# launch-host's bound, a day, keeps a mistyped timeout from hanging a start.
_BUSY_TIMEOUT_MAX = 24 * 3600 * 1000


class _Undelivered(Exception):
    """The answer could not be written."""


def _write_answer(result: StartResult) -> None:
    _write_line(result.to_json())


def _installed_line(recorded: str) -> str:
    """launch-host's line for an installation: {"installed":TEXT}, the text
    as its JSON writer gives it, UTF-8 as it is with '"', backslash and the
    control characters escaped, and U+FFFD for each byte sequence that is no
    character."""
    text = recorded.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    return json.dumps({"installed": text}, ensure_ascii=False, separators=(",", ":"))


def _write_line(text: str) -> None:
    """`text` and a newline on standard output, or _Undelivered."""
    line = (text + "\n").encode("utf-8", "surrogateescape")
    stdout = sys.stdout
    # Python leaves sys.stdout None when it started with descriptor 1 closed.
    if stdout is None:
        raise _Undelivered("standard output is closed")
    try:
        stdout.flush()
        try:
            descriptor = stdout.fileno()
        except (AttributeError, io.UnsupportedOperation):
            stdout.write(line.decode("utf-8", "surrogateescape"))
            stdout.flush()
            return
        # Written past the stream's buffer, so that a line that failed is not
        # left in it for the interpreter to fail on again at exit.
        view = memoryview(line)
        while view:
            view = view[os.write(descriptor, view):]
    except OSError as error:
        raise _Undelivered(error.strerror or str(error)) from error


def _name(text: str) -> str:
    if not text:
        raise argparse.ArgumentTypeError("must not be empty")
    return text


def _named(kind: int, text: str) -> str:
    # A name that breaks the library's rule is a fault of the command line,
    # as launch-host has it, not a failed start.
    _name(text)
    try:
        fault = name_fault(kind, text)
    except _native.LibraryNotFoundError:
        return text  # the command that follows says that the library is missing
    if fault:
        raise argparse.ArgumentTypeError(fault)
    return text


def _product(text: str) -> str:
    return _named(_native.NAME_PRODUCT, text)


def _application(text: str) -> str:
    return _named(_native.NAME_APPLICATION, text)


def _version(text: str) -> str:
    # The library reads the text; without one, the start that follows says
    # that it is missing.
    try:
        version_of(text)
    except BadArgumentError as error:
        raise argparse.ArgumentTypeError(error.message) from error
    except _native.LibraryNotFoundError:
        pass
    return text


def _milliseconds(text: str) -> int:
    try:
        value = int(text, 10)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of milliseconds") from None
    if not 0 <= value <= _BUSY_TIMEOUT_MAX:
        raise argparse.ArgumentTypeError(f"must lie in 0..{_BUSY_TIMEOUT_MAX}")
    return value


class _Version(argparse.Action):
    """--version: the package's version, then the loaded library's line of
    library-version; exit status 1 when the library does not load or the
    lines cannot be written."""

    def __init__(self, option_strings: Sequence[str], dest: str, **kwargs: object) -> None:
        super().__init__(option_strings, dest, nargs=0, default=argparse.SUPPRESS,
                         help="print the package's version and the library's, and exit")

    def __call__(self, parser: argparse.ArgumentParser, namespace: argparse.Namespace,
                 values: Union[str, Sequence[object], None],
                 option_string: Optional[str] = None) -> NoReturn:
        from . import __version__
        try:
            _write_line(f"{parser.prog} {__version__}")
            _write_line(_library_line())
        except _Undelivered as error:
            parser.exit(_complain(parser.prog, f"cannot write to standard output: {error}"))
        except (KestrinError, _native.LibraryNotFoundError) as error:
            parser.exit(_complain(parser.prog, str(error)))
        parser.exit(0)


def _library_line() -> str:
    return (f"LaunchTypeProcessorC {_native.library_version().text} "
            f"({_printable(_native.library_path())})")


def _default_store() -> str:
    # The library's own words for its rule; without a library, the command
    # that follows says that it is missing.
    try:
        return _native.default_store_rule()
    except _native.LibraryNotFoundError:
        return "the product's per-user default"


def _store_option(parser: Union[argparse.ArgumentParser, "argparse._MutuallyExclusiveGroup"],
                  default: str) -> None:
    parser.add_argument("--store", metavar="DIR", type=_name,
                        help=f"folder of the product's settings (default: {default})")


def _parser(program: str) -> argparse.ArgumentParser:
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--product", metavar="NAME", type=_product, default=DEFAULT_PRODUCT,
                        help=f"the product's name (default: {DEFAULT_PRODUCT})")
    common.add_argument("--busy-timeout", metavar="MS", type=_milliseconds, default=0,
                        help="how long to wait for another process's start, in milliseconds "
                             "(default: 0, the library's 30000)")

    default_store = _default_store()
    parser = argparse.ArgumentParser(
        prog=program,
        description="Start an application of a product, or record an installation, over the "
                    "product's durable settings store.",
        epilog=f"The library is ${_native.LIBRARY_VARIABLE}, else the one inside the "
               "package, else the system's libLaunchTypeProcessorC.")
    parser.add_argument("--version", action=_Version)
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    start_command = commands.add_parser(
        "start", parents=[common], help="start an application and print its launch types",
        description="Start an application and print its launch types as one line of JSON, "
                    "as `launch-host start --json` does.")
    _store_option(start_command, default_store)
    start_command.add_argument("--app", metavar="NAME", type=_application, required=True,
                               help="the application's name")
    start_command.add_argument("--version", metavar="VERSION", type=_version, required=True,
                               help="the running build's version: one to four numbers "
                                    "separated by dots or hyphens, like 1.4.2")
    start_command.add_argument("--installation-file", metavar="PATH", type=_name,
                               help="a file of the installation, such as its executable, whose "
                                    "identity stands in for an installation record where none "
                                    "was made")
    install_command = commands.add_parser(
        "install", parents=[common], help="record a new installation of the product",
        description="Record a new installation of the product, as its installer does.")
    # The machine's record is every user's: no one user's store goes with it.
    where = install_command.add_mutually_exclusive_group()
    _store_option(where, default_store)
    where.add_argument("--machine", action="store_true",
                       help="record the installation for every user of the machine (as root), "
                            "as a package's maintainer script does")
    install_command.add_argument("--date-time", "--datetime", dest="date_time", metavar="TEXT",
                                 default="",
                                 help="installation timestamp, any text that differs from the "
                                      "last one (default: now, UTC, ISO 8601)")
    install_command.add_argument("--json", action="store_true",
                                 help="print one line of JSON, with the text recorded")
    reset_command = commands.add_parser(
        "reset-counts", parents=[common], help="set the launch counts back to zero",
        description="Set the launch counts of the product and of every application back to "
                    "zero, keeping everything else, as `launch-host reset-counts` does.")
    _store_option(reset_command, default_store)
    backup_command = commands.add_parser(
        "backup", parents=[common], help="copy the store, every start in it, to a new file",
        description="Write a consistent copy of the store, every start in it, into a new "
                    "file, as `launch-host backup` does.")
    backup_command.add_argument("store", metavar="STORE", type=_name,
                                help="folder of the product's settings")
    backup_command.add_argument("file", metavar="FILE", type=_name,
                                help="the new file, which must not exist")
    restore_command = commands.add_parser(
        "restore", parents=[common], help="replace the store with a backup, in one step",
        description="Replace everything that the store holds with what the backup holds, in "
                    "one step, as `launch-host restore` does.")
    restore_command.add_argument("file", metavar="FILE", type=_name, help="the backup")
    restore_command.add_argument("store", metavar="STORE", type=_name,
                                 help="folder of the product's settings")
    commands.add_parser(
        "library-version", help="print the loaded library's version",
        description="Print the version of the LaunchTypeProcessorC library that was loaded, "
                    "and where it came from.")
    return parser


def _printable(text: str) -> str:
    # One line, whatever a path or a library message holds.
    return "".join(f"\\x{ord(c):02x}" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in text)


def _complain(program: str, message: str) -> int:
    try:
        print(f"{program}: {_printable(message)}", file=sys.stderr, flush=True)
    except (OSError, AttributeError):
        pass  # no standard error either: the exit status says it
    return 1


def main(argv: Optional[List[str]] = None, program: str = PROGRAM) -> int:
    arguments = _parser(program).parse_args(argv)
    try:
        if arguments.command == "start":
            start(arguments.app, arguments.version, product=arguments.product,
                  store=arguments.store, busy_timeout_ms=arguments.busy_timeout,
                  installation_file=arguments.installation_file, deliver=_write_answer)
        elif arguments.command == "library-version":
            try:
                _write_line(_library_line())
            except _Undelivered as error:
                return _complain(program, f"cannot write to standard output: {error}")
        elif arguments.command == "reset-counts":
            reset_launch_counts(product=arguments.product, store=arguments.store,
                                busy_timeout_ms=arguments.busy_timeout)
        elif arguments.command in ("backup", "restore"):
            copy = backup if arguments.command == "backup" else restore
            copy(product=arguments.product, store=arguments.store, file=arguments.file,
                 busy_timeout_ms=arguments.busy_timeout)
        else:
            if arguments.machine:
                recorded = install_machine(product=arguments.product,
                                           date_time=arguments.date_time)
            else:
                recorded = install(product=arguments.product, store=arguments.store,
                                   date_time=arguments.date_time,
                                   busy_timeout_ms=arguments.busy_timeout)
            if arguments.json:
                try:
                    _write_line(_installed_line(recorded))
                except _Undelivered as error:
                    return _complain(program, f"cannot write to standard output: {error}; "
                                     "the installation was recorded")
    except _Undelivered as error:
        return _complain(program, f"cannot write to standard output: {error}; "
                         "nothing of the start was recorded")
    except (KestrinError, _native.LibraryNotFoundError) as error:
        return _complain(program, str(error))
    return 0


def console_main() -> int:
    """The console script `kestrin-launch`."""
    return main(program=CONSOLE_PROGRAM)
