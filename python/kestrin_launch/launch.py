"""Starts and installations on the durable store, and decisions over a
host's own stores."""

from __future__ import annotations

import atexit
import ctypes
import math
import operator
import os
import threading
import time
from dataclasses import dataclass
from typing import Callable, Dict, List, Optional, Protocol, Sequence, Tuple, Union

from . import _native
from .errors import BadArgumentError, error_for
from .launch_type import LaunchType

VersionLike = Union[str, Sequence[int]]
StorePath = Union[str, "os.PathLike[str]"]
Deliver = Callable[["StartResult"], None]

# The log callback's severities.
INFO = 0
WARNING = 1
ERROR = 2
FATAL = 3

_COMPONENT_MAX = 0xFFFFFFFF


@dataclass(frozen=True)
class LaunchResult:
    """What a decision over the host's own stores found. The launch types
    are LaunchType members, each of which is the library's text:
    "JustInstalled", "Reinstalled", "Updated", "UsualLaunch", or "<UNKNOWN>"
    for a value that the store held and the library does not know."""

    product: LaunchType
    application: LaunchType
    first_product_launch: bool
    first_application_launch: bool


# The texts of installation_record_source, by the C interface's values.
_RECORD_SOURCES = {
    _native.RECORD_NONE: "none",
    _native.RECORD_USER: "user",
    _native.RECORD_MACHINE: "machine",
    _native.RECORD_FILE: "file",
}


@dataclass(frozen=True)
class StartResult:
    """What a start decided (LaunchType members, as for LaunchResult), the
    versions that the stores held before it ("1.4.2"; "" where none; a stored text that is no version as it is
    stored, its bytes that are no UTF-8 kept by surrogateescape), and the
    start's launch facts:

    - product_launch_count, application_launch_count: the starts counted,
      this one included (reset_launch_counts sets them back to zero);
    - first_/previous_product_launch_time, first_/previous_application_
      launch_time: the times of the first recorded start and of the one
      before this one, in UTC as 2026-12-22T14:33:58.123456Z; "" where none;
    - first_product_version, first_application_version: the versions of the
      first recorded starts;
    - product_version_history: the product's versions that ran, in the order
      of their first start, the first and the 31 newest;
    - first_launch_of_this_version: this version of the product never ran
      before; downgrade: it is lower than the previous one;
    - installation_record: the installation record that the decision used,
      "" where none, and installation_record_source where it came from:
      "user" (the user's store), "machine" (the machine's record), "file"
      (the installation file's identity, see start()) or "none".

    The facts default to a start without them, so that a result made from
    the decision's fields alone is still one."""

    product: LaunchType
    application: LaunchType
    first_product_launch: bool
    first_application_launch: bool
    previous_product_version: str
    previous_application_version: str
    product_launch_count: int = 0
    application_launch_count: int = 0
    first_product_launch_time: str = ""
    first_application_launch_time: str = ""
    previous_product_launch_time: str = ""
    previous_application_launch_time: str = ""
    first_product_version: str = ""
    first_application_version: str = ""
    product_version_history: Tuple[str, ...] = ()
    first_launch_of_this_version: bool = False
    downgrade: bool = False
    installation_record: str = ""
    installation_record_source: str = "none"

    def to_json(self) -> str:
        """The line that `launch-host start --json` prints, without its
        newline, as the library writes it (kestrin_start_json): the same keys
        in the same order, no spaces, texts as they are, and U+FFFD for the
        bytes of a stored text that are no UTF-8."""
        lib = _native.library()
        raw = _raw_result(lib, self)
        length = ctypes.c_size_t(0)
        line = ctypes.create_string_buffer(_native.START_JSON_SIZE)
        status = lib.kestrin_start_json(ctypes.byref(raw), line, len(line), ctypes.byref(length))
        _raise_failure(lib, status, [])
        return line.raw[:length.value].decode("utf-8")


def _launch_type_value(lib: ctypes.CDLL, text: str) -> int:
    """The value whose text the library gives as `text`."""
    for value in range(_native.UNDETERMINED, _native.USUAL_LAUNCH + 1):
        if _native.launch_type_text(lib, value) == text:
            return value
    raise ValueError(f"{text!r} is not the text of a launch type")


def _text_field(text: str, size: int, what: str) -> bytes:
    """`text` for a field of `size` bytes, which holds it and its NUL."""
    data = _utf8(text)
    if len(data) >= size or b"\0" in data:
        raise ValueError(f"{text!r} is no {what} that a start gives")
    return data


def _text_of(field: bytes) -> str:
    return field.decode("utf-8", "surrogateescape")


def _raw_result(lib: ctypes.CDLL, result: StartResult) -> _native.StartResult:
    """`result` as the C struct that a start fills: the one place where a
    field of StartResult goes into it, as _start_result is where it comes
    out."""
    version, time_text = _native.VERSION_TEXT_SIZE, _native.TIME_TEXT_SIZE
    history = result.product_version_history
    if len(history) > _native.VERSION_HISTORY_SIZE:
        raise ValueError(f"a history of {len(history)} versions is more than a start gives")
    sources = {text: value for value, text in _RECORD_SOURCES.items()}
    if result.installation_record_source not in sources:
        raise ValueError(f"{result.installation_record_source!r} is not where an installation "
                         "record comes from")
    raw = _native.StartResult()
    raw.size = ctypes.sizeof(_native.StartResult)
    raw.product_launch_type = _launch_type_value(lib, result.product)
    raw.application_launch_type = _launch_type_value(lib, result.application)
    raw.first_product_launch = int(result.first_product_launch)
    raw.first_application_launch = int(result.first_application_launch)
    raw.previous_product_version = _text_field(result.previous_product_version, version,
                                               "version text")
    raw.previous_application_version = _text_field(result.previous_application_version, version,
                                                   "version text")
    raw.product_launch_count = result.product_launch_count
    raw.application_launch_count = result.application_launch_count
    raw.first_product_launch_time = _text_field(result.first_product_launch_time, time_text,
                                                "time")
    raw.first_application_launch_time = _text_field(result.first_application_launch_time,
                                                    time_text, "time")
    raw.previous_product_launch_time = _text_field(result.previous_product_launch_time,
                                                   time_text, "time")
    raw.previous_application_launch_time = _text_field(result.previous_application_launch_time,
                                                       time_text, "time")
    raw.first_product_version = _text_field(result.first_product_version, version,
                                            "version text")
    raw.first_application_version = _text_field(result.first_application_version, version,
                                                "version text")
    raw.product_version_history_count = len(history)
    for index, entry in enumerate(history):
        raw.product_version_history[index].value = _text_field(entry, version, "version text")
    raw.first_launch_of_this_version = int(result.first_launch_of_this_version)
    raw.downgrade = int(result.downgrade)
    raw.installation_record = _text_field(result.installation_record,
                                          _native.RECORD_TEXT_SIZE, "installation record")
    raw.installation_record_source = sources[result.installation_record_source]
    return raw


def version_of(version: VersionLike) -> _native.Version:
    """A kestrin_version: from a text of one to four decimal components
    separated by dots or hyphens ("1.4.2"), read by the library, or from one
    to four integers, a count that the call taking the version checks. A text that is no version is refused (BadArgumentError)
    rather than read as 0, which the next real version would take for an
    update."""
    if isinstance(version, str):
        # The library's one reading of a version text (kestrin_parse_version).
        lib = _native.library()
        text = _utf8(version)
        parsed = _native.Version()
        status = lib.kestrin_parse_version(text, len(text), ctypes.byref(parsed))
        if status != _native.OK:
            raise BadArgumentError(f"{version!r}: {_native.last_error(lib)}", status)
        return parsed
    if isinstance(version, (bytes, bytearray)):
        # A bytes object is a sequence of integers too, but surely not meant
        # as one here.
        raise TypeError("a version is a str or a sequence of integers, not bytes")
    components = [operator.index(component) for component in version]
    for component in components:
        if not 0 <= component <= _COMPONENT_MAX:
            raise BadArgumentError(f"a version component must lie in 0..{_COMPONENT_MAX}, "
                                   f"not {component}")
    # How many components a version may have is the library's rule, which
    # every call that takes the version applies to its count.
    made = _native.Version()
    made.count = min(len(components), 0xFFFFFFFF)
    for index, component in enumerate(components[:_native.VERSION_COMPONENTS]):
        made.components[index] = component
    return made


def name_fault(kind: int, name: str) -> str:
    """Why `name` cannot be a name of `kind` (_native.NAME_PRODUCT or
    NAME_APPLICATION), by the library's rule (kestrin_check_name), or ""
    when it can."""
    lib = _native.library()
    data = _utf8(name)
    if lib.kestrin_check_name(kind, data, len(data)) == _native.OK:
        return ""
    return _native.last_error(lib)


def _utf8(text: str) -> bytes:
    # surrogateescape gives back the bytes of a name that came from the
    # system undecoded; the library then judges them.
    return text.encode("utf-8", "surrogateescape")


def _bytes_at(pointer: Optional[int], size: int) -> bytes:
    # A pointer with size 0 may be null.
    return ctypes.string_at(pointer, size) if pointer is not None and size else b""


def _options(product: str, store: Optional[StorePath], busy_timeout_ms: int,
             installation_file: Optional[StorePath] = None) -> _native.Options:
    timeout = operator.index(busy_timeout_ms)
    if not 0 <= timeout <= 0xFFFFFFFF:
        raise BadArgumentError(f"busy_timeout_ms must lie in 0..{0xFFFFFFFF}, not {timeout}")
    product_bytes = _utf8(product)
    store_bytes = os.fsencode(store) if store is not None else b""
    options = _native.Options()
    options.size = ctypes.sizeof(_native.Options)
    # The struct keeps the bytes objects, and so the pointers, alive.
    options.product = product_bytes
    options.product_size = len(product_bytes)
    options.store = store_bytes or None
    options.store_size = len(store_bytes)
    options.busy_timeout_ms = timeout
    file_bytes = os.fsencode(installation_file) if installation_file is not None else b""
    options.installation_file = file_bytes or None
    options.installation_file_size = len(file_bytes)
    return options


def _raise_failure(lib: ctypes.CDLL, status: int, raised: List[BaseException]) -> None:
    """Raises for a status other than KESTRIN_OK. An exception that one of
    our callbacks caught is the real cause of KESTRIN_CALLBACK_FAILED, and is
    raised in its place."""
    if status == _native.OK:
        return
    # Read first: the next kestrin_ call on this thread clears them.
    message = _native.last_error(lib)
    reason = _native.last_error_reason(lib)
    if raised:
        raise raised[0]
    raise error_for(status, message, reason)


def _start_result(lib: ctypes.CDLL, raw: _native.StartResult) -> StartResult:
    count = min(raw.product_version_history_count, _native.VERSION_HISTORY_SIZE)
    return StartResult(
        product=LaunchType.of(_native.launch_type_text(lib, raw.product_launch_type)),
        application=LaunchType.of(_native.launch_type_text(lib, raw.application_launch_type)),
        first_product_launch=bool(raw.first_product_launch),
        first_application_launch=bool(raw.first_application_launch),
        previous_product_version=_text_of(raw.previous_product_version),
        previous_application_version=_text_of(raw.previous_application_version),
        product_launch_count=raw.product_launch_count,
        application_launch_count=raw.application_launch_count,
        first_product_launch_time=_text_of(raw.first_product_launch_time),
        first_application_launch_time=_text_of(raw.first_application_launch_time),
        previous_product_launch_time=_text_of(raw.previous_product_launch_time),
        previous_application_launch_time=_text_of(raw.previous_application_launch_time),
        first_product_version=_text_of(raw.first_product_version),
        first_application_version=_text_of(raw.first_application_version),
        product_version_history=tuple(_text_of(raw.product_version_history[index].value)
                                      for index in range(count)),
        first_launch_of_this_version=bool(raw.first_launch_of_this_version),
        downgrade=bool(raw.downgrade),
        installation_record=_text_of(raw.installation_record),
        installation_record_source=_RECORD_SOURCES.get(raw.installation_record_source, "none"),
    )


def start(app: str, version: VersionLike, *, product: str, store: Optional[StorePath] = None,
          busy_timeout_ms: int = 0, deliver: Optional[Deliver] = None,
          installation_file: Optional[StorePath] = None) -> StartResult:
    """One start of the application `app` at `version` on the product's
    durable store, which is created when missing: a folder holding
    settings.db, or, for None, the product's per-user default, found by the
    rule that default_store_rule() gives in words.
    Concurrent starts of the product's applications, in any process, take
    turns; `busy_timeout_ms` is how long to wait for one (0: the library's
    default, 30 s).

    `deliver`, when given, receives the result before the start is
    committed. When it raises, nothing of the start is recorded, the next
    start gives the same answer, and its exception is raised from here: a
    host whose answer did not reach anyone loses nothing. It runs inside the
    store's transaction: a start of the same product from inside it raises
    NestedStartError at once.

    `installation_file`, when given, is a file of the installation, such as
    the executable: when the product has no installation record (a portable
    copy that ran no installer), the file's identity stands in for one, so
    that a fresh copy of the same version is told "Reinstalled".

    Raises BadArgumentError, BusyError, StoreRefusedError, DiskFullError,
    NestedStartError or another KestrinError; nothing is recorded then."""
    lib = _native.library()
    options = _options(product, store, busy_timeout_ms, installation_file)
    name = _utf8(app)
    c_version = version_of(version)
    raw = _native.StartResult()
    raw.size = ctypes.sizeof(_native.StartResult)
    raised: List[BaseException] = []

    if deliver is not None:
        hand_on = deliver

        def deliver_answer(_context: Optional[int], result: "ctypes._Pointer[_native.StartResult]"
                           ) -> int:
            try:
                hand_on(_start_result(lib, result.contents))
                return 0
            except BaseException as error:  # it is raised again after the call
                raised.append(error)
                return 1

        # Held by `options` for the whole call, so ctypes does not free the
        # callback's code while the library may still call it.
        options.deliver = _native.Deliver(deliver_answer)

    status = lib.kestrin_start(ctypes.byref(options), name, len(name), ctypes.byref(c_version),
                               ctypes.byref(raw))
    _raise_failure(lib, status, raised)
    return _start_result(lib, raw)


def _utc_now(lib: ctypes.CDLL) -> str:
    """Now in UTC, in the form of the library's own installation and launch
    times (2026-12-22T14:33:58.123456Z), as the library writes it. The
    bindings choose the time of an installation that names none, rather
    than leave it to the library, so that they can say which time was
    recorded: kestrin_install does not."""
    text = ctypes.create_string_buffer(_native.TIME_TEXT_SIZE)
    _raise_failure(lib, lib.kestrin_utc_timestamp(text, len(text)), [])
    return text.value.decode("ascii")


def _record_installation(function: str, product: str, store: Optional[StorePath],
                         busy_timeout_ms: int, date_time: Optional[str]) -> str:
    """kestrin_install or kestrin_install_machine, at `date_time` or now;
    the text recorded."""
    lib = _native.library()
    options = _options(product, store, busy_timeout_ms)
    recorded = date_time or _utc_now(lib)
    text = _utf8(recorded)
    status = getattr(lib, function)(ctypes.byref(options), text, len(text))
    _raise_failure(lib, status, [])
    return recorded


def install(*, product: str, store: Optional[StorePath] = None, date_time: Optional[str] = None,
            busy_timeout_ms: int = 0) -> str:
    """Records an installation of the product, as its installer must at
    every installation: a new "DateTime" in the product store, `date_time`
    or, when it is None or empty, now in UTC (2026-12-22T14:33:58.123456Z).
    The next start of each application is then a reinstallation, or an
    update where the version changed. The store as for start(). Returns the
    text recorded."""
    return _record_installation("kestrin_install", product, store, busy_timeout_ms, date_time)


def reset_launch_counts(*, product: str, store: Optional[StorePath] = None,
                        busy_timeout_ms: int = 0) -> None:
    """Sets the launch counts of the product and of every application back
    to zero, in one transaction, keeping everything else: the next starts
    are told what they would have been told, and count from one again. The
    store as for start()."""
    lib = _native.library()
    options = _options(product, store, busy_timeout_ms)
    status = lib.kestrin_reset_launch_counts(ctypes.byref(options))
    _raise_failure(lib, status, [])


def _copy_of_store(function: str, product: str, store: Optional[StorePath], file: StorePath,
                   busy_timeout_ms: int) -> None:
    lib = _native.library()
    options = _options(product, store, busy_timeout_ms)
    path = os.fsencode(file)
    status = getattr(lib, function)(ctypes.byref(options), path, len(path))
    _raise_failure(lib, status, [])


def backup(*, product: str, file: StorePath, store: Optional[StorePath] = None,
           busy_timeout_ms: int = 0) -> None:
    """Writes a consistent copy of the product's store into the new file
    `file`, every start in it, those still in the write-ahead log included
    (kestrin_backup). Never replaces nor follows what is at `file`
    (StoreRefusedError). The store as for start()."""
    _copy_of_store("kestrin_backup", product, store, file, busy_timeout_ms)


def restore(*, product: str, file: StorePath, store: Optional[StorePath] = None,
            busy_timeout_ms: int = 0) -> None:
    """Replaces what the product's store holds with the backup `file`, in
    one step through the store's own log (kestrin_restore); a file that is
    not a whole store of ours is refused (StoreRefusedError) and the store
    left as it was. The store as for start()."""
    _copy_of_store("kestrin_restore", product, store, file, busy_timeout_ms)


def install_machine(*, product: str, date_time: Optional[str] = None) -> str:
    """Records an installation of the product for every user of the
    machine, as a package's maintainer script or a per-machine installer
    must: as root (POSIX) or an administrator (Windows). The record is
    /var/lib/kestrin/PRODUCT/DateTime on POSIX systems, "DateTime" under
    HKLM\\Software\\Kestrin\\PRODUCT on Windows, and every user's product
    store answers "DateTime" from it. `date_time` as for install(); returns
    the text recorded."""
    return _record_installation("kestrin_install_machine", product, None, 0, date_time)


class SettingsStore(Protocol):
    """A store of the host's own for decide(). Keys and texts are str; a
    text's bytes that are no UTF-8 come and go by surrogateescape, so that
    any bytes survive the round trip. A getter returns None where the key
    holds no value of its kind. Whatever a method raises ends the decision
    and is raised from decide()."""

    def get_string(self, key: str) -> Optional[Union[str, bytes]]: ...

    def get_int(self, key: str) -> Optional[int]: ...

    def set_string(self, key: str, value: str) -> None: ...

    def set_int(self, key: str, value: int) -> None: ...


class MemoryStore:
    """A SettingsStore in a dict: texts as str, integers as int. A key holds
    one value, of one kind: 1 and "1" differ, as they do in the library's
    own stores."""

    def __init__(self, values: Optional[Dict[str, Union[str, int]]] = None) -> None:
        self.values: Dict[str, Union[str, int]] = {} if values is None else values

    def get_string(self, key: str) -> Optional[str]:
        value = self.values.get(key)
        return value if isinstance(value, str) else None

    def get_int(self, key: str) -> Optional[int]:
        value = self.values.get(key)
        return value if isinstance(value, int) and not isinstance(value, bool) else None

    def set_string(self, key: str, value: str) -> None:
        self.values[key] = value

    def set_int(self, key: str, value: int) -> None:
        self.values[key] = value


_INT32_MIN, _INT32_MAX = -(2**31), 2**31 - 1

Callback = Callable[..., int]


def _guarded(raised: List[BaseException], function: Callable[..., None]) -> Callback:
    """`function` as a callback of the library: ctypes would print an
    exception and hand the library 0, success. The exception is kept, to be
    raised once the library has returned, and the library told of a
    failure."""
    def callback(*arguments: object) -> int:
        try:
            function(*arguments)
            return 0
        except BaseException as error:  # it is raised again after the call
            raised.append(error)
            return 1
    return callback


def _table(lib: ctypes.CDLL, store: SettingsStore, raised: List[BaseException]
           ) -> _native.SettingsStore:
    def key_of(key: Optional[int], size: int) -> str:
        return _bytes_at(key, size).decode("utf-8", "surrogateescape")

    def get_string(_context: Optional[int], key: Optional[int], key_size: int,
                   text: "ctypes._Pointer[_native.Text]",
                   found: "ctypes._Pointer[ctypes.c_int32]") -> None:
        value = store.get_string(key_of(key, key_size))
        if value is None:
            found[0] = 0
            return
        data = _utf8(value) if isinstance(value, str) else bytes(value)
        status = lib.kestrin_text_set(text, data, len(data))
        if status != _native.OK:
            raise error_for(status, _native.last_error(lib))
        found[0] = 1

    def get_int(_context: Optional[int], key: Optional[int], key_size: int,
                value: "ctypes._Pointer[ctypes.c_int32]",
                found: "ctypes._Pointer[ctypes.c_int32]") -> None:
        stored = store.get_int(key_of(key, key_size))
        if stored is None:
            found[0] = 0
            return
        number = operator.index(stored)
        if not _INT32_MIN <= number <= _INT32_MAX:
            raise OverflowError(f"{key_of(key, key_size)!r} holds {number}, beyond 32 bits")
        value[0] = number
        found[0] = 1

    def set_string(_context: Optional[int], key: Optional[int], key_size: int,
                   value: Optional[int], value_size: int) -> None:
        store.set_string(key_of(key, key_size),
                         _bytes_at(value, value_size).decode("utf-8", "surrogateescape"))

    def set_int(_context: Optional[int], key: Optional[int], key_size: int, value: int) -> None:
        store.set_int(key_of(key, key_size), int(value))

    # The table holds the callback objects, and with them the closures.
    return _native.SettingsStore(None,
                                 _native.GetString(_guarded(raised, get_string)),
                                 _native.GetInt(_guarded(raised, get_int)),
                                 _native.SetString(_guarded(raised, set_string)),
                                 _native.SetInt(_guarded(raised, set_int)))


def decide(product_store: SettingsStore, application_store: SettingsStore,
           version: VersionLike, clock: Optional[Callable[[], float]] = None) -> LaunchResult:
    """Decides this start's launch types from the host's own two stores, the
    version and the clock (seconds since 1970-01-01 UTC; default: the
    system's), writes the library's one log record, and records the start in
    the stores so that the next one is a usual launch. A store that raises
    ends the decision with its exception; the stores then hold what was
    written before it, so a host that wants all or nothing writes them back
    only after success."""
    lib = _native.library()
    c_version = version_of(version)
    now_of = clock if clock is not None else time.time
    raised: List[BaseException] = []

    def now(_context: Optional[int], seconds: "ctypes._Pointer[ctypes.c_int64]") -> None:
        seconds[0] = math.floor(now_of())

    product = _table(lib, product_store, raised)
    application = _table(lib, application_store, raised)
    c_clock = _native.Clock(None, _native.Now(_guarded(raised, now)))
    result = _native.LaunchResult()
    status = lib.kestrin_decide_launch(ctypes.byref(product), ctypes.byref(application),
                                       ctypes.byref(c_version), ctypes.byref(c_clock),
                                       ctypes.byref(result))
    _raise_failure(lib, status, raised)
    return LaunchResult(
        product=LaunchType.of(_native.launch_type_text(lib, result.product_launch_type)),
        application=LaunchType.of(_native.launch_type_text(lib, result.application_launch_type)),
        first_product_launch=bool(result.first_product_launch),
        first_application_launch=bool(result.first_application_launch),
    )


LogReceiver = Callable[[int, str], None]

_log_lock = threading.Lock()
# The callback object that the library holds, kept alive while it does.
_log_route: Optional[object] = None
_unset_at_exit = False


def set_log_callback(receiver: Optional[LogReceiver]) -> None:
    """Hands each of the library's log records to `receiver(severity,
    message)` (INFO, WARNING, ERROR or FATAL), beside wherever glog sends it
    as the host left glog; None stops it. An exception of `receiver` is
    dropped: a log record is not worth a failed start. The receiver may not
    start, install or decide (InLogCallbackError). In a child made by
    os.fork() a start's record goes to standard error alone, as glog's flags
    allow, and not to the receiver: a thread of the parent may have held
    glog's lock at the fork."""
    global _log_route, _unset_at_exit
    lib = _native.library()
    with _log_lock:
        if receiver is None:
            route = _native.LogCallback(0)  # null: no receiver
        else:
            receive_record = receiver

            def receive(_context: Optional[int], severity: int, message: Optional[int],
                        size: int) -> None:
                try:
                    receive_record(severity, _bytes_at(message, size).decode("utf-8", "replace"))
                except Exception:  # a log record is not worth a failed start
                    pass

            route = _native.LogCallback(receive)
        status = lib.kestrin_set_log_callback(route, None)
        if status != _native.OK:
            raise error_for(status, _native.last_error(lib))
        # Only now may the previous callback object go: the library replaced
        # it before it returned.
        _log_route = route if receiver is not None else None
        if receiver is not None and not _unset_at_exit:
            # glog outlives the interpreter; nothing may call into Python
            # once it is gone.
            atexit.register(set_log_callback, None)
            _unset_at_exit = True


__all__ = [
    "ERROR", "FATAL", "INFO", "WARNING", "LaunchResult", "LaunchType", "MemoryStore",
    "SettingsStore", "StartResult", "decide", "install", "install_machine",
    "reset_launch_counts", "set_log_callback", "start", "version_of",
]
