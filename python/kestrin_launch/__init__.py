"""Python bindings of the launch-type processor's C interface
(LaunchTypeProcessorC), and a command line over them.

    import kestrin_launch
    result = kestrin_launch.start("Editor", "1.4.2", product="MyProduct")
    if result.first_application_launch: ...

start(), install() and reset_launch_counts() keep the product's state in the library's durable
store; decide() serves a host with stores of its own. Every failure raises a
KestrinError carrying the library's status and message.

The library is loaded on first use from the first of:
  1. the path in $KESTRIN_C_LIBRARY;
  2. libLaunchTypeProcessorC.so.1 (or .so; .dylib, .dll elsewhere) inside
     this package: in its lib/ folder, where the platform wheel carries it,
     then in its own folder, where it lands when put into kestrin_launch/
     before the package is built;
  3. the system's loader: ctypes.util.find_library("LaunchTypeProcessorC"),
     then the soname libLaunchTypeProcessorC.so.1.
A library that is named or present but does not load is an error; the
search does not go on to another copy. LibraryNotFoundError says which,
and its LibraryMismatchError, which library loaded but lacks the C
interface's functions (another library, or an older build).

The command line, `kestrin-launch` or `python3 -m kestrin_launch`, is
described in kestrin_launch.cli. __version__ is the package's version, the
project's; library_version() is that of the library that loaded.
"""

from ._native import (LibraryNotFoundError, LibraryVersion, default_store_rule, library_path,
                      library_version)
from .errors import (BadArgumentError, BusyError, CallbackFailedError, DiskFullError,
                     InLogCallbackError, KestrinError, LibraryMismatchError, NestedStartError,
                     StoreRefusedError, UnsupportedError)
from .launch import (ERROR, FATAL, INFO, WARNING, LaunchResult, LaunchType, MemoryStore, SettingsStore,
                     StartResult, backup, decide, install, install_machine, reset_launch_counts,
                     restore, set_log_callback, start, version_of)

try:
    # Written by the package's build from the project's version.
    from ._version import __version__
except ImportError:  # a source folder used in place, which no build made
    __version__ = "unknown"

__all__ = [
    "ERROR", "FATAL", "INFO", "WARNING",
    "BadArgumentError", "BusyError", "CallbackFailedError", "DiskFullError",
    "InLogCallbackError", "KestrinError", "LaunchResult", "LaunchType", "LibraryMismatchError",
    "LibraryNotFoundError", "LibraryVersion",
    "MemoryStore", "NestedStartError", "SettingsStore", "StartResult", "StoreRefusedError",
    "UnsupportedError", "backup", "decide", "default_store_rule", "install", "install_machine", "library_path",
    "library_version", "reset_launch_counts", "restore", "set_log_callback", "start",
    "version_of", "__version__",
]
