#!/usr/bin/env python3
"""A host of the launch-type processor in Python, over its C interface.

    python3 launch_types.py STATE.json --app NAME --version VERSION [--library PATH]

It keeps the product's store and one store per application in the JSON file
STATE.json, decides this start's launch types with kestrin_decide_launch and
prints them as one line of JSON, the same line as `launch-host start --json`.

STATE.json looks like this (it is created on the first start):

    {"product": {"DateTime": "2026-01-01T10:00:00Z", "IsRun": "true",
                 "ProductInstallType": 1, ...},
     "applications": {"Editor": {"IsRun": "true", ...}}}

A store holds each key's value with its kind: an integer is a JSON number, a
text is a JSON string when its bytes are valid UTF-8 and otherwise
{"bytes": "<the bytes in base64>"}, so that a text keeps any bytes. Keys are
kept as strings; a key that is not valid UTF-8 is kept with Python's
surrogateescape. An installer plays its part by writing a new text under the
product's "DateTime".

The start is recorded wholly or not at all: the file is rewritten only after
the answer was printed, through a temporary file in the same folder that then
replaces it, and only when a value changed.

The library is LaunchTypeProcessorC (libLaunchTypeProcessorC.so, or
LaunchTypeProcessorC.dll on Windows, where every function and callback is
__cdecl, as ctypes.CFUNCTYPE and ctypes.CDLL expect).
"""

import argparse
import base64
import ctypes
import json
import os
import re
import sys
import tempfile
import time

PROGRAM = "launch_types"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
if sys.platform == "win32":
    DEFAULT_LIBRARY = os.path.join(ROOT, "build", "win32", "bin", "LaunchTypeProcessorC.dll")
else:
    DEFAULT_LIBRARY = os.path.join(
        ROOT, "build", "dev", "App", "LaunchTypeProcessorC", "libLaunchTypeProcessorC.so")

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


# The types of launch_type_processor.h. The context pointers are left null:
# each callback is a closure over its own store.
class Text(ctypes.Structure):
    pass  # opaque: only kestrin_text_set fills it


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
    _fields_ = [("context", ctypes.c_void_p), ("get_string", GetString), ("get_int", GetInt),
                ("set_string", SetString), ("set_int", SetInt)]


class Version(ctypes.Structure):
    _fields_ = [("components", ctypes.c_uint32 * 4), ("count", ctypes.c_uint32)]


class Clock(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("now", Now)]


class LaunchResult(ctypes.Structure):
    _fields_ = [("product_launch_type", ctypes.c_int32),
                ("application_launch_type", ctypes.c_int32),
                ("first_product_launch", ctypes.c_int32),
                ("first_application_launch", ctypes.c_int32)]


def load_library(path):
    if sys.platform == "win32":
        # The DLL's own run-time DLLs lie beside it.
        os.add_dll_directory(os.path.dirname(os.path.abspath(path)))
    lib = ctypes.CDLL(path)
    lib.kestrin_text_set.argtypes = [ctypes.POINTER(Text), ctypes.c_char_p, ctypes.c_size_t]
    lib.kestrin_text_set.restype = ctypes.c_int32
    lib.kestrin_decide_launch.argtypes = [
        ctypes.POINTER(SettingsStore), ctypes.POINTER(SettingsStore), ctypes.POINTER(Version),
        ctypes.POINTER(Clock), ctypes.POINTER(LaunchResult)]
    lib.kestrin_decide_launch.restype = ctypes.c_int32
    lib.kestrin_last_error.argtypes = []
    lib.kestrin_last_error.restype = ctypes.c_char_p
    lib.kestrin_launch_type_text.argtypes = [ctypes.c_int32]
    lib.kestrin_launch_type_text.restype = ctypes.c_char_p
    lib.kestrin_set_log_callback.argtypes = [LogCallback, ctypes.c_void_p]
    lib.kestrin_set_log_callback.restype = ctypes.c_int32
    return lib


def _bytes_at(pointer, size):
    # A pointer with size 0 may be null.
    return ctypes.string_at(pointer, size) if size else b""


def _guarded(function):
    """ctypes would print an exception raised in a callback and hand the
    library 0, success; it becomes a failure status instead, which ends the
    start with KESTRIN_CALLBACK_FAILED."""
    def callback(*arguments):
        try:
            function(*arguments)
            return 0
        except Exception:  # noqa: BLE001 - any failure of the store
            return 1
    return callback


class Store:
    """One settings store over a dict of the state file, with the four
    callbacks that the library calls."""

    def __init__(self, lib, values):
        self.values = values
        self.changed = False

        def key_of(pointer, size):
            return _bytes_at(pointer, size).decode("utf-8", "surrogateescape")

        def get_string(_context, key, key_size, text, found):
            value = self.values.get(key_of(key, key_size))
            found[0] = 0
            if isinstance(value, (str, dict)):
                data = decode_text(value)
                if lib.kestrin_text_set(text, data, len(data)) != 0:
                    raise RuntimeError("kestrin_text_set failed")
                found[0] = 1

        def get_int(_context, key, key_size, value, found):
            stored = self.values.get(key_of(key, key_size))
            found[0] = 0
            if isinstance(stored, int) and not isinstance(stored, bool):
                value[0] = stored
                found[0] = 1

        def set_string(_context, key, key_size, value, value_size):
            self.set(key_of(key, key_size), encode_text(_bytes_at(value, value_size)))

        def set_int(_context, key, key_size, value):
            self.set(key_of(key, key_size), int(value))

        # The Structure keeps the callback objects, and with them the
        # closures, alive for as long as this store lives.
        self.table = SettingsStore(None, GetString(_guarded(get_string)),
                                   GetInt(_guarded(get_int)),
                                   SetString(_guarded(set_string)), SetInt(_guarded(set_int)))

    def set(self, key, value):
        # A text and an integer of equal value differ: 1 is not "1".
        old = self.values.get(key)
        if type(old) is not type(value) or old != value:
            self.values[key] = value
            self.changed = True


def encode_text(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return {"bytes": base64.b64encode(data).decode("ascii")}


def decode_text(value):
    if isinstance(value, str):
        return value.encode("utf-8")
    return base64.b64decode(value["bytes"], validate=True)


def check_store(values, where):
    if not isinstance(values, dict):
        raise ValueError(f"{where} is not an object")
    for key, value in values.items():
        if isinstance(value, bool) or not (
                isinstance(value, str)
                or (isinstance(value, int) and INT32_MIN <= value <= INT32_MAX)
                or (isinstance(value, dict) and list(value) == ["bytes"]
                    and isinstance(value["bytes"], str))):
            raise ValueError(f"{where}[{json.dumps(key)}] is neither a text nor a 32-bit integer")
        if isinstance(value, dict):
            decode_text(value)


def load_state(path):
    try:
        with open(path, encoding="utf-8") as file:
            state = json.load(file)
    except FileNotFoundError:
        return {"product": {}, "applications": {}}
    if not isinstance(state, dict):
        raise ValueError("not an object")
    state.setdefault("product", {})
    state.setdefault("applications", {})
    check_store(state["product"], "product")
    if not isinstance(state["applications"], dict):
        raise ValueError("applications is not an object")
    for name, values in state["applications"].items():
        check_store(values, f"applications[{json.dumps(name)}]")
    return state


def save_state(path, state):
    """Replaces the file atomically, so that a crash leaves the old state or
    the new one, never half of either. Like mkstemp's file, it is the user's
    alone (0600)."""
    folder = os.path.dirname(os.path.abspath(path))
    descriptor, temporary = tempfile.mkstemp(dir=folder, prefix=".launch_types.", suffix=".tmp")
    try:
        with os.fdopen(descriptor, "w", encoding="utf-8") as file:
            json.dump(state, file, indent=2, sort_keys=True)
            file.write("\n")
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


VERSION = re.compile(r"[0-9]+(?:[.-][0-9]+){0,3}")


def parse_version(text):
    """One to four decimal components, each fitting 32 bits: the library
    would read anything, and record "garbage" as 0, which the next real
    version then takes for an update."""
    if not VERSION.fullmatch(text):
        raise argparse.ArgumentTypeError(
            f"{text!r} is not a version: one to four numbers separated by dots or hyphens, "
            "like 1.4.2")
    components = [int(part) for part in re.split(r"[.-]", text)]
    if any(component > 0xFFFFFFFF for component in components):
        raise argparse.ArgumentTypeError(f"{text!r} has a component beyond 4294967295")
    version = Version()
    version.count = len(components)
    for index, component in enumerate(components):
        version.components[index] = component
    return version


def application_name(text):
    if not text:
        raise argparse.ArgumentTypeError("the name must not be empty")
    return text


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Start an application of a product whose stores live in a JSON file, "
                    "and print its launch types as one line of JSON.",
        epilog="The library defaults to $KESTRIN_C_LIBRARY, or else to the build tree's "
               f"{os.path.relpath(DEFAULT_LIBRARY, ROOT)}.")
    parser.add_argument("state", metavar="STATE.json", help="the stores (created when missing)")
    parser.add_argument("--app", required=True, type=application_name, metavar="NAME",
                        help="the application's name")
    parser.add_argument("--version", required=True, type=parse_version, metavar="VERSION",
                        help="the running build's version: one to four numbers separated by "
                             "dots or hyphens, like 1.4.2")
    parser.add_argument("--library", metavar="PATH",
                        default=os.environ.get("KESTRIN_C_LIBRARY") or DEFAULT_LIBRARY,
                        help="the LaunchTypeProcessorC library")
    args = parser.parse_args(argv)

    def fail(message):
        print(f"{PROGRAM}: {message}", file=sys.stderr)
        return 1

    try:
        lib = load_library(args.library)
    except OSError as error:
        return fail(f"cannot load {args.library}: {error}")
    try:
        state = load_state(args.state)
    except (OSError, ValueError) as error:
        return fail(f"{args.state}: not a usable state file: {error}")

    def log(_context, _severity, message, size):
        try:
            sys.stderr.flush()
            sys.stderr.buffer.write(f"{PROGRAM}: ".encode() + _bytes_at(message, size) + b"\n")
            sys.stderr.buffer.flush()
        except Exception:  # noqa: BLE001 - a log record is not worth a failed start
            pass

    log_callback = LogCallback(log)  # referenced until it is unset below
    lib.kestrin_set_log_callback(log_callback, None)

    def now(_context, seconds):
        seconds[0] = time.time_ns() // 1_000_000_000

    product = Store(lib, state["product"])
    application = Store(lib, state["applications"].setdefault(args.app, {}))
    clock = Clock(None, Now(_guarded(now)))
    result = LaunchResult()
    status = lib.kestrin_decide_launch(ctypes.byref(product.table),
                                       ctypes.byref(application.table),
                                       ctypes.byref(args.version), ctypes.byref(clock),
                                       ctypes.byref(result))
    # Read before the next kestrin_ call, which clears it.
    error = lib.kestrin_last_error().decode("utf-8", "replace")
    # Nothing may call into Python once the interpreter shuts down.
    lib.kestrin_set_log_callback(LogCallback(), None)  # null: glog's own output again
    if status != 0:
        return fail(error)

    def text(launch_type):
        return lib.kestrin_launch_type_text(launch_type).decode("utf-8")

    answer = {"product": text(result.product_launch_type),
              "application": text(result.application_launch_type),
              "firstProductLaunch": bool(result.first_product_launch),
              "firstApplicationLaunch": bool(result.first_application_launch)}
    # The answer goes out before the state is saved: a start whose answer
    # could not be delivered is not recorded, and the next one answers alike.
    try:
        print(json.dumps(answer, separators=(",", ":")), flush=True)
    except OSError as error:
        return fail(f"cannot write to standard output: {error}")
    if product.changed or application.changed:
        try:
            save_state(args.state, state)
        except OSError as error:
            return fail(f"cannot save {args.state}: {error}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
