"""The library's failures as exceptions: one class per status that a host
may want to handle on its own, the rest as KestrinError."""

from __future__ import annotations

from typing import Dict, Optional, Type

from . import _native


class KestrinError(Exception):
    """A kestrin_ call failed. `status` is the C interface's status value and
    `message` the library's own account of the failure (kestrin_last_error),
    or the bindings' for an argument refused before any call."""

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status
        self.message = message

    def __repr__(self) -> str:
        return f"{type(self).__name__}(status={self.status}, message={self.message!r})"


class BusyError(KestrinError):
    """Another process held the store for longer than the busy timeout.
    Nothing was recorded; the start may be tried again."""


class StoreRefusedError(KestrinError):
    """The store is not one of ours, of a newer format, damaged, or not
    trusted. It was left as it was."""

    def __init__(self, status: int, message: str, reason: str = "") -> None:
        super().__init__(status, message)
        self._reason = reason

    @property
    def reason(self) -> Optional[str]:
        """The library's reason for the refusal (kestrin_last_error_reason):
        "not ours", "newer schema", "damaged", "refused for safety",
        "input/output" or "not found"; None when the library gave none."""
        return self._reason or None


class DiskFullError(KestrinError):
    """The file system had no room. Nothing was recorded."""


class BadArgumentError(KestrinError, ValueError):
    """An argument was out of its range: an empty or non-UTF-8 name, a
    version that is none, a busy timeout beyond 32 bits."""

    def __init__(self, message: str, status: int = _native.BAD_ARGUMENT) -> None:
        super().__init__(status, message)


class CallbackFailedError(KestrinError):
    """A callback reported a failure without a Python exception to show for
    it. A callback of these bindings that raises has its own exception
    raised instead."""


class InLogCallbackError(KestrinError):
    """A call that the log callback may not make was made from inside it."""


class NestedStartError(KestrinError):
    """A start made while the calling thread already had one open on the same
    store, as from inside `deliver` for the same product. Refused at once;
    nothing of it was recorded, and the start that is open goes on."""


class UnsupportedError(KestrinError):
    """The platform's store does not offer the call: the registry store
    (Windows) has no backup() nor restore(). Nothing was changed."""


_CLASSES: Dict[int, Type[KestrinError]] = {
    _native.BUSY: BusyError,
    _native.DISK_FULL: DiskFullError,
    _native.CALLBACK_FAILED: CallbackFailedError,
    _native.IN_LOG_CALLBACK: InLogCallbackError,
    _native.NESTED_START: NestedStartError,
    _native.UNSUPPORTED: UnsupportedError,
}


def error_for(status: int, message: str, reason: str = "") -> KestrinError:
    """The exception for a status other than KESTRIN_OK; `reason` is a
    refusal's (kestrin_last_error_reason), read with the message."""
    if status == _native.BAD_ARGUMENT:
        return BadArgumentError(message)
    if status == _native.STORE_REFUSED:
        return StoreRefusedError(status, message, reason)
    return _CLASSES.get(status, KestrinError)(status, message)


class LibraryMismatchError(_native.LibraryNotFoundError):
    """The library that loaded is not LaunchTypeProcessorC, or is a build
    older than these bindings: it lacks functions of the C interface.
    `library` is the path or name it was loaded by, `missing` the functions
    it lacks, in the order the bindings declare them. A LibraryNotFoundError,
    so that a host that handles a missing library handles this one too."""

    def __init__(self, library: str, missing: list[str]) -> None:
        others = len(missing) - 1
        lacks = missing[0] + (f" and {others} other function{'s' if others > 1 else ''} "
                              "of the C interface" if others else "")
        super().__init__(f"{library} loaded but is not the {_native.LIBRARY_NAME} library: "
                         f"it lacks {lacks}; set ${_native.LIBRARY_VARIABLE} to the path of "
                         f"{_native.SONAME}")
        self.library = library
        self.missing = list(missing)
