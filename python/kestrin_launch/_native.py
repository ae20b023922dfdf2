"""The C interface of launch_type_processor.h as ctypes sees it, and where
the LaunchTypeProcessorC library is found.

Every struct is spelt out field by field in the header's order, so that its
layout is the platform's plain C layout, as the library's is. Pointers that
carry texts as pointer and size are c_void_p rather than c_char_p: ctypes
would stop a c_char_p at the first NUL byte, and a text may hold any bytes.
On 32-bit Windows every function and callback is __cdecl, which is what
ctypes.CDLL and ctypes.CFUNCTYPE assume.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from pathlib import Path
from typing import List, NamedTuple, Optional, Tuple

# The status values.
OK = 0
NULL_ARGUMENT = 1
CALLBACK_FAILED = 2
INTERNAL_ERROR = 3
BUSY = 4
STORE_REFUSED = 5
DISK_FULL = 6
BAD_ARGUMENT = 7
IN_LOG_CALLBACK = 8
NESTED_START = 9
RECORDED_NOT_LASTING = 10
UNSUPPORTED = 11

# The launch types, as stores hold them.
UNDETERMINED = 0
JUST_INSTALLED = 1
REINSTALLED = 2
UPDATED = 3
USUAL_LAUNCH = 4

VERSION_TEXT_SIZE = 64
TIME_TEXT_SIZE = 32
VERSION_HISTORY_SIZE = 32
RECORD_TEXT_SIZE = 256
START_JSON_SIZE = 16806
# The kinds of names that kestrin_check_name checks.
NAME_PRODUCT = 0
NAME_APPLICATION = 1
VERSION_COMPONENTS = 4

# Where the installation record that a start used came from.
RECORD_NONE = 0
RECORD_USER = 1
RECORD_MACHINE = 2
RECORD_FILE = 3

LIBRARY_VARIABLE = "KESTRIN_C_LIBRARY"
# The folder of the package where its platform wheel carries the library.
PACKAGE_LIBRARY_FOLDER = "lib"
LIBRARY_NAME = "LaunchTypeProcessorC"
if sys.platform == "win32":
    SONAME = "LaunchTypeProcessorC.dll"
    BESIDE_PACKAGE: Tuple[str, ...] = ("LaunchTypeProcessorC.dll",)
elif sys.platform == "darwin":
    SONAME = "libLaunchTypeProcessorC.1.dylib"
    BESIDE_PACKAGE = ("libLaunchTypeProcessorC.1.dylib", "libLaunchTypeProcessorC.dylib")
else:
    SONAME = "libLaunchTypeProcessorC.so.1"
    BESIDE_PACKAGE = ("libLaunchTypeProcessorC.so.1", "libLaunchTypeProcessorC.so")


class Text(ctypes.Structure):
    """kestrin_text: opaque, filled only through kestrin_text_set."""


GetString = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                             ctypes.POINTER(Text), ctypes.POINTER(ctypes.c_int32))
GetInt = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                          ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_int32))
SetString = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                             ctypes.c_void_p, ctypes.c_size_t)
SetInt = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                          ctypes.c_int32)
Now = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int64))
LogCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p,
                               ctypes.c_size_t)


class SettingsStore(ctypes.Structure):
    """kestrin_settings_store."""

    _fields_ = [
        ("context", ctypes.c_void_p),
        ("get_string", GetString),
        ("get_int", GetInt),
        ("set_string", SetString),
        ("set_int", SetInt),
    ]


class Version(ctypes.Structure):
    """kestrin_version."""

    _fields_ = [
        ("components", ctypes.c_uint32 * VERSION_COMPONENTS),
        ("count", ctypes.c_uint32),
    ]


class Clock(ctypes.Structure):
    """kestrin_clock."""

    _fields_ = [
        ("context", ctypes.c_void_p),
        ("now", Now),
    ]


class LaunchResult(ctypes.Structure):
    """kestrin_launch_result."""

    _fields_ = [
        ("product_launch_type", ctypes.c_int32),
        ("application_launch_type", ctypes.c_int32),
        ("first_product_launch", ctypes.c_int32),
        ("first_application_launch", ctypes.c_int32),
    ]


class StartResult(ctypes.Structure):
    """kestrin_start_result."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("product_launch_type", ctypes.c_int32),
        ("application_launch_type", ctypes.c_int32),
        ("first_product_launch", ctypes.c_int32),
        ("first_application_launch", ctypes.c_int32),
        ("previous_product_version", ctypes.c_char * VERSION_TEXT_SIZE),
        ("previous_application_version", ctypes.c_char * VERSION_TEXT_SIZE),
        # The launch facts.
        ("product_launch_count", ctypes.c_int64),
        ("application_launch_count", ctypes.c_int64),
        ("first_product_launch_time", ctypes.c_char * TIME_TEXT_SIZE),
        ("first_application_launch_time", ctypes.c_char * TIME_TEXT_SIZE),
        ("previous_product_launch_time", ctypes.c_char * TIME_TEXT_SIZE),
        ("previous_application_launch_time", ctypes.c_char * TIME_TEXT_SIZE),
        ("first_product_version", ctypes.c_char * VERSION_TEXT_SIZE),
        ("first_application_version", ctypes.c_char * VERSION_TEXT_SIZE),
        ("product_version_history_count", ctypes.c_uint32),
        ("product_version_history", (ctypes.c_char * VERSION_TEXT_SIZE) * VERSION_HISTORY_SIZE),
        ("first_launch_of_this_version", ctypes.c_int32),
        ("downgrade", ctypes.c_int32),
        ("installation_record", ctypes.c_char * RECORD_TEXT_SIZE),
        ("installation_record_source", ctypes.c_int32),
    ]


Deliver = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(StartResult))


class Options(ctypes.Structure):
    """kestrin_options."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("product", ctypes.c_char_p),
        ("product_size", ctypes.c_size_t),
        ("store", ctypes.c_char_p),
        ("store_size", ctypes.c_size_t),
        ("busy_timeout_ms", ctypes.c_uint32),
        ("deliver", Deliver),
        ("deliver_context", ctypes.c_void_p),
        ("installation_file", ctypes.c_char_p),
        ("installation_file_size", ctypes.c_size_t),
        # A call's own log callback: unused here, where every record goes to
        # the process's callback.
        ("log", LogCallback),
        ("log_context", ctypes.c_void_p),
    ]


class LibraryNotFoundError(OSError):
    """The LaunchTypeProcessorC library could not be loaded."""


def _declare(library: ctypes.CDLL, where: str) -> ctypes.CDLL:
    """Declares the C interface's functions of `library`, loaded from
    `where`. A library that lacks one is not LaunchTypeProcessorC (or is a
    build older than these bindings): it is refused whole, before any call,
    with the first function it lacks."""
    status = ctypes.c_int32
    prototypes = {
        "kestrin_text_set": (status, [ctypes.POINTER(Text), ctypes.c_void_p, ctypes.c_size_t]),
        "kestrin_decide_launch": (status, [
            ctypes.POINTER(SettingsStore), ctypes.POINTER(SettingsStore),
            ctypes.POINTER(Version), ctypes.POINTER(Clock), ctypes.POINTER(LaunchResult)]),
        "kestrin_start": (status, [
            ctypes.POINTER(Options), ctypes.c_void_p, ctypes.c_size_t,
            ctypes.POINTER(Version), ctypes.POINTER(StartResult)]),
        "kestrin_install": (status, [ctypes.POINTER(Options), ctypes.c_void_p, ctypes.c_size_t]),
        "kestrin_install_machine": (status,
                                    [ctypes.POINTER(Options), ctypes.c_void_p, ctypes.c_size_t]),
        "kestrin_reset_launch_counts": (status, [ctypes.POINTER(Options)]),
        "kestrin_backup": (status, [ctypes.POINTER(Options), ctypes.c_void_p, ctypes.c_size_t]),
        "kestrin_restore": (status, [ctypes.POINTER(Options), ctypes.c_void_p, ctypes.c_size_t]),
        "kestrin_last_error": (ctypes.c_char_p, []),
        "kestrin_last_error_reason": (ctypes.c_char_p, []),
        "kestrin_launch_type_text": (ctypes.c_char_p, [ctypes.c_int32]),
        "kestrin_set_log_callback": (status, [LogCallback, ctypes.c_void_p]),
        "kestrin_check_name": (status, [ctypes.c_int32, ctypes.c_void_p, ctypes.c_size_t]),
        "kestrin_default_store_rule": (ctypes.c_char_p, []),
        "kestrin_parse_version": (status, [ctypes.c_void_p, ctypes.c_size_t,
                                           ctypes.POINTER(Version)]),
        "kestrin_start_json": (status, [ctypes.POINTER(StartResult), ctypes.c_char_p,
                                        ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]),
        "kestrin_library_version": (ctypes.c_char_p, [ctypes.POINTER(ctypes.c_int32)] * 3),
        "kestrin_utc_timestamp": (status, [ctypes.c_char_p, ctypes.c_size_t]),
    }
    missing = [name for name in prototypes if not hasattr(library, name)]
    if missing:
        # errors.py imports this module for its status values, so its
        # exception is imported only when it is raised.
        from .errors import LibraryMismatchError
        raise LibraryMismatchError(where, missing)
    for name, (restype, argtypes) in prototypes.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


def _open(path: str) -> ctypes.CDLL:
    if sys.platform == "win32":
        # The DLL's own run-time DLLs lie beside it.
        os.add_dll_directory(os.path.dirname(os.path.abspath(path)))
    return ctypes.CDLL(path)


def _locate() -> Tuple[ctypes.CDLL, str]:
    """The library and where it came from, in the documented order. A
    library that is named or present but does not load is an error rather
    than a reason to look further: another copy found further on could be of
    another build, and the host would never learn which one it ran."""
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        try:
            return _open(named), named
        except OSError as error:
            raise LibraryNotFoundError(f"${LIBRARY_VARIABLE} names {named!r}, which does not "
                                       f"load: {error}") from error

    package = Path(__file__).resolve().parent
    for beside in (folder / name for folder in (package / PACKAGE_LIBRARY_FOLDER, package)
                   for name in BESIDE_PACKAGE):
        if beside.exists():
            try:
                return _open(str(beside)), str(beside)
            except OSError as error:
                raise LibraryNotFoundError(f"{beside} does not load: {error}") from error

    tried: List[str] = []
    found = ctypes.util.find_library(LIBRARY_NAME)
    for name in ([found] if found else []) + [SONAME]:
        try:
            return ctypes.CDLL(name), name
        except OSError as error:
            tried.append(f"{name}: {error}")
    raise LibraryNotFoundError(
        f"the {LIBRARY_NAME} library was not found: set ${LIBRARY_VARIABLE} to its path, "
        f"put {BESIDE_PACKAGE[0]} into {package / PACKAGE_LIBRARY_FOLDER}, or install it "
        f"where the system's loader finds it (" + "; ".join(tried) + ")")


_lock = threading.Lock()
_loaded: Optional[Tuple[ctypes.CDLL, str]] = None


def library() -> ctypes.CDLL:
    """The library, loaded on first use, so that importing the package and
    its command line's usage errors need no library."""
    global _loaded
    with _lock:
        if _loaded is None:
            found, where = _locate()
            _loaded = (_declare(found, where), where)
        return _loaded[0]


def library_path() -> str:
    """Where the loaded library came from: a path, or the name that the
    system's loader resolved."""
    library()
    assert _loaded is not None
    return _loaded[1]


def last_error(lib: ctypes.CDLL) -> str:
    message: Optional[bytes] = lib.kestrin_last_error()
    return (message or b"").decode("utf-8", "replace")


def last_error_reason(lib: ctypes.CDLL) -> str:
    reason: Optional[bytes] = lib.kestrin_last_error_reason()
    return (reason or b"").decode("utf-8", "replace")


def launch_type_text(lib: ctypes.CDLL, launch_type: int) -> str:
    text: Optional[bytes] = lib.kestrin_launch_type_text(launch_type)
    return (text or b"").decode("utf-8", "replace")



class LibraryVersion(NamedTuple):
    """What kestrin_library_version tells of the loaded library."""
    major: int
    minor: int
    patch: int
    text: str


def default_store_rule() -> str:
    """Where a product's store is when none is given, in the library's words
    (kestrin_default_store_rule), PRODUCT standing for the product's name:
    "$XDG_STATE_HOME/kestrin/PRODUCT or ~/.local/state/kestrin/PRODUCT" on
    POSIX systems. For a host's help, which then shows the library's rule."""
    text: Optional[bytes] = library().kestrin_default_store_rule()
    return (text or b"").decode("utf-8", "replace")


def library_version() -> LibraryVersion:
    """The loaded library's version, for a host that checks what it loaded."""
    lib = library()
    major, minor, patch = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
    text: Optional[bytes] = lib.kestrin_library_version(ctypes.byref(major), ctypes.byref(minor),
                                                        ctypes.byref(patch))
    return LibraryVersion(major.value, minor.value, patch.value,
                          (text or b"").decode("utf-8", "replace"))
