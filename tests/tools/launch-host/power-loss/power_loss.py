#!/usr/bin/env python3
"""Power loss at every step of real starts.

Each scenario runs real programs (launch-host, a host that keeps the store
open, a host of the C interface) under strace, over a folder of its own, and
turns their calls into file-system operations: files and folders made, data
written and cut, names linked, renamed and removed, and syncs. Replaying the
operations up to a cut point onto the folder as it was before the scenario,
with a durability rule deciding which of them survive, gives the folder as a
machine that lost power there might have kept it:

  posix     a file keeps its data as of its last fsync or fdatasync, and a
            folder its entries as of its own last sync;
  journal   as posix for data, but any sync commits every earlier change of
            names, in every folder, as a journaling file system does;
  torn      as posix, but every 512-byte sector of each write made since the
            file's last sync, and each cut since then, is kept or lost on its
            own (a sample, drawn with a fixed seed).

Each state is checked: the store opens whole (SQLite's integrity check),
its listing (launch-host show --json, with the machine's record) is the
listing after one of the starts that may have been the last one kept -- no
earlier than the last completed start that had to last, no later than the
start that was running -- and the next start answers as it does after that
start. Completed means its process had exited (for the host that keeps the
store open: its answer, printed once the start returned, was written).

The checker is shown to fail: the same scenarios with every sync of the
store's files dropped (a store run with synchronous=OFF), and with the syncs
of the starts that had to last dropped (starts that all skip the disk), must
give broken states.

    power_loss.py LAUNCH_HOST KEPT_OPEN_HOST [C_CLIENT]
"""

import concurrent.futures
import hashlib
import json
import os
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

SECTOR = 512
TORN_SAMPLES = 8
SEED = 20270103
WORKERS = 6
RULES = ("posix", "journal", "torn")
# The faults that the checker must find, made by dropping syncs from the
# recorded operations.
MUTATIONS = ("synchronous=OFF", "lasting starts skip the disk",
             "the last lasting start skips the disk")
# The keys of a start's answer that a start may take from the clock.
CLOCK_KEYS = ("firstProductLaunchTime", "firstApplicationLaunchTime")
TRACED = ("open,openat,creat,write,pwrite64,writev,pwritev,pwritev2,lseek,ftruncate,"
          "truncate,fallocate,fsync,fdatasync,sync_file_range,syncfs,sync,rename,renameat,"
          "renameat2,link,linkat,unlink,unlinkat,rmdir,mkdir,mkdirat,symlink,symlinkat,"
          "fchmod,fchmodat,chmod,close,dup,dup2,dup3,fcntl,umask")
# Calls that would change files in ways the replay does not follow.
UNFOLLOWED = {"writev", "pwritev", "pwritev2", "truncate", "fallocate", "sync_file_range",
              "symlink", "symlinkat"}
LAUNCH_HOST = KEPT_OPEN_HOST = C_CLIENT = ""


class ReplayError(Exception):
    """A trace that the replay cannot follow faithfully."""


# -- Reading strace's lines ------------------------------------------------

def split_arguments(text):
    """strace's arguments at the top level, split at their commas."""
    parts, depth, current = [], 0, []
    quoted = False
    for char in text:
        if quoted:
            current.append(char)
            if char == '"':
                quoted = False
            continue
        if char == '"':
            quoted = True
        elif char in "[{(<":
            depth += 1
        elif char in "]})>":
            depth -= 1
        elif char == "," and depth == 0:
            parts.append("".join(current).strip())
            current = []
            continue
        current.append(char)
    if current:
        parts.append("".join(current).strip())
    return parts


def hex_bytes(text):
    """The bytes of strace's -xx form, \\x2f\\x74..."""
    return bytes.fromhex(text.replace("\\x", ""))


def string_argument(token):
    if token.endswith("..."):
        raise ReplayError("strace cut a string short: " + token[:60])
    if not (token.startswith('"') and token.endswith('"')):
        raise ReplayError("not a string: " + token[:60])
    return hex_bytes(token[1:-1])


# A descriptor, its path (of hex bytes) and what strace adds: "(deleted)",
# or a device's numbers.
FD = re.compile(r"^(-?\d+|AT_FDCWD)(?:<((?:\\x[0-9a-f]{2})*)(?:<[^>]*>)?>(?:\(deleted\))?)?$")


def fd_argument(token):
    """A descriptor and the path that strace's --decode-fds gave it."""
    match = FD.match(token)
    if not match:
        raise ReplayError("not a descriptor: " + token[-80:])
    path = hex_bytes(match.group(2)).decode("utf-8", "surrogateescape") if match.group(2) else None
    return match.group(1), path


CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+)(?:<(.*?)>)?(?:\s.*)?$", re.S)


def traced_calls(path):
    """(pid, name, arguments, result) of each call that returned, in order,
    and the pids that exited."""
    pending = {}
    with open(path, encoding="ascii", errors="replace") as trace:
        for raw in trace:
            raw = raw.rstrip("\n")
            pid, _, rest = raw.partition(" ")
            rest = rest.lstrip()
            if rest.endswith("<unfinished ...>"):
                pending[pid] = rest[: -len("<unfinished ...>")].rstrip()
                continue
            if rest.startswith("<..."):
                rest = pending.pop(pid, "") + rest.split("resumed>", 1)[1]
            if rest.startswith("+++") or rest.startswith("---"):
                continue
            match = CALL.match(pid + " " + rest)
            if not match:
                continue
            result = int(match.group(4))
            if result < 0:
                continue
            yield pid, match.group(2), split_arguments(match.group(3)), result


# -- The model of the folder and the operations ----------------------------

class Tracer:
    """Turns traced calls into operations on numbered nodes (inodes) of the
    folder ROOT, following names as the calls change them."""

    def __init__(self, root):
        self.root = root
        self.kinds, self.modes, self.entries, self.data = {}, {}, {}, {}
        self.operations = []
        self.names = {}  # node: the last name it was given, for the mutations
        self.root_node = self.scan(root)
        self.initial = self.snapshot()

    def new_node(self, kind, mode):
        node = len(self.kinds)
        self.kinds[node], self.modes[node] = kind, mode
        if kind == "dir":
            self.entries[node] = {}
        else:
            self.data[node] = bytearray()
        return node

    def scan(self, path):
        info = os.lstat(path)
        node = self.new_node("dir" if os.path.isdir(path) else "file", info.st_mode & 0o7777)
        if self.kinds[node] == "dir":
            for name in sorted(os.listdir(path)):
                self.entries[node][name] = self.scan(os.path.join(path, name))
        else:
            with open(path, "rb") as source:
                self.data[node] = bytearray(source.read())
        return node

    def snapshot(self):
        return ({n: dict(e) for n, e in self.entries.items()},
                {n: bytes(d) for n, d in self.data.items()}, dict(self.modes), dict(self.kinds))

    def emit(self, *operation):
        self.operations.append(operation)

    def two_paths(self, name, arguments):
        """The lookups of the old and the new path of a rename or a link,
        given by name alone or, for the *at forms, each beside a folder."""
        if not name.endswith("at") and not name.endswith("at2"):
            paths = [self.absolute("/", string_argument(a)) for a in arguments[:2]]
        else:
            paths = [self.absolute(fd_argument(arguments[i])[1], string_argument(
                arguments[i + 1])) for i in (0, 2)]
        return self.lookup(paths[0]), self.lookup(paths[1])

    def lookup(self, path):
        """(folder node, name, node or None) of an absolute path in ROOT,
        or None when it lies outside."""
        path = os.path.normpath(path)
        if path != self.root and not path.startswith(self.root + "/"):
            return None
        names = [n for n in path[len(self.root):].split("/") if n]
        if not names:
            return None, "", self.root_node
        folder = self.root_node
        for name in names[:-1]:
            folder = self.entries.get(folder, {}).get(name)
            if folder is None or self.kinds[folder] != "dir":
                raise ReplayError("no folder on the way to " + path)
        return folder, names[-1], self.entries[folder].get(names[-1])

    @staticmethod
    def absolute(base, name):
        text = name.decode("utf-8", "surrogateescape")
        return text if text.startswith("/") else os.path.join(base, text)

    def run(self, trace, step):
        handles = {}  # (pid, fd): [node, position, append]
        umask = 0o022
        for pid, name, arguments, result in traced_calls(trace):
            if name in ("openat", "open", "creat"):
                if name == "openat":
                    _, base = fd_argument(arguments[0])
                    arguments = arguments[1:]
                else:
                    base = "/"
                path = self.absolute(base, string_argument(arguments[0]))
                flags = arguments[1] if name != "creat" else "O_CREAT|O_WRONLY|O_TRUNC"
                mode = int(arguments[2], 8) if len(arguments) > 2 else 0o644
                place = self.lookup(path)
                if place is None:
                    continue
                folder, entry, node = place
                if node is None:
                    if "O_CREAT" not in flags:
                        raise ReplayError("opened a name that the replay lacks: " + path)
                    node = self.new_node("file", mode & ~umask)
                    self.emit("new", node, "file", mode & ~umask)
                    self.entries[folder][entry] = node
                    self.emit("link", folder, entry, node)
                if "O_TRUNC" in flags and self.kinds[node] == "file" and self.data[node]:
                    self.data[node] = bytearray()
                    self.emit("cut", node, 0)
                self.names[node] = entry
                handles[(pid, str(result))] = [node, 0, "O_APPEND" in flags]
            elif name in ("write", "pwrite64"):
                handle = handles.get((pid, fd_argument(arguments[0])[0]))
                if handle is None:
                    if name == "write" and fd_argument(arguments[0])[0] == "1" and step.marks:
                        self.emit("done", None)  # the kept-open host's answer: a start returned
                    continue
                data = string_argument(arguments[1])[:result]
                if len(data) != result:
                    raise ReplayError("strace gave less than was written")
                node = handle[0]
                if name == "pwrite64":
                    offset = int(arguments[3])
                else:
                    offset = len(self.data[node]) if handle[2] else handle[1]
                    handle[1] = offset + result
                self.write(node, offset, data)
                self.emit("write", node, offset, data)
            elif name == "lseek":
                handle = handles.get((pid, fd_argument(arguments[0])[0]))
                if handle is not None:
                    handle[1] = result
            elif name == "ftruncate":
                handle = handles.get((pid, fd_argument(arguments[0])[0]))
                if handle is not None:
                    size = int(arguments[1])
                    self.cut(handle[0], size)
                    self.emit("cut", handle[0], size)
            elif name in ("fsync", "fdatasync"):
                handle = handles.get((pid, fd_argument(arguments[0])[0]))
                if handle is not None:
                    # With the name it has now: a new store is made whole
                    # under a private name before it is moved into place.
                    self.emit("sync", handle[0], self.names.get(handle[0], ""))
            elif name in ("sync", "syncfs"):
                raise ReplayError(name + " is not followed")
            elif name in ("rename", "renameat", "renameat2"):
                old, new = self.two_paths(name, arguments)
                if old is None or new is None:
                    continue
                node = old[2]
                del self.entries[old[0]][old[1]]
                self.entries[new[0]][new[1]] = node
                self.names[node] = new[1]
                self.emit("rename", old[0], old[1], new[0], new[1], node)
            elif name in ("link", "linkat"):
                old, new = self.two_paths(name, arguments)
                if old is None or new is None:
                    continue
                self.entries[new[0]][new[1]] = old[2]
                self.emit("link", new[0], new[1], old[2])
            elif name in ("unlink", "unlinkat", "rmdir"):
                if name == "unlinkat":
                    path = self.absolute(fd_argument(arguments[0])[1],
                                         string_argument(arguments[1]))
                else:
                    path = self.absolute("/", string_argument(arguments[0]))
                place = self.lookup(path)
                if place is None:
                    continue
                del self.entries[place[0]][place[1]]
                self.emit("unlink", place[0], place[1])
            elif name in ("mkdir", "mkdirat"):
                if name == "mkdirat":
                    _, base = fd_argument(arguments[0])
                    arguments = arguments[1:]
                else:
                    base = "/"
                place = self.lookup(self.absolute(base, string_argument(arguments[0])))
                if place is None:
                    continue
                mode = int(arguments[1], 8) & ~umask
                node = self.new_node("dir", mode)
                self.emit("new", node, "dir", mode)
                self.entries[place[0]][place[1]] = node
                self.emit("link", place[0], place[1], node)
            elif name in ("fchmod", "fchmodat", "chmod"):
                if name == "fchmod":
                    handle = handles.get((pid, fd_argument(arguments[0])[0]))
                    node = handle[0] if handle else None
                    mode = int(arguments[1], 8)
                else:
                    base = fd_argument(arguments[0])[1] if name == "fchmodat" else "/"
                    if name == "fchmodat":
                        arguments = arguments[1:]
                    place = self.lookup(self.absolute(base, string_argument(arguments[0])))
                    node = place[2] if place else None
                    mode = int(arguments[1], 8)
                if node is not None:
                    self.modes[node] = mode
                    self.emit("chmod", node, mode)
            elif name == "close":
                handles.pop((pid, fd_argument(arguments[0])[0]), None)
            elif name in ("dup", "dup2", "dup3") or (
                    name == "fcntl" and arguments[1].startswith("F_DUPFD")):
                handle = handles.get((pid, fd_argument(arguments[0])[0]))
                if handle is not None:
                    handles[(pid, str(result))] = handle
            elif name == "umask":
                umask = int(arguments[0], 8)
            elif name in UNFOLLOWED:
                target = fd_argument(arguments[0])[1] or ""
                if target.startswith(self.root):
                    raise ReplayError(name + " on " + target + " is not followed")
        if not step.marks:
            self.emit("done", None)  # the process has exited

    def write(self, node, offset, data):
        file = self.data[node]
        if len(file) < offset:
            file.extend(bytes(offset - len(file)))
        file[offset:offset + len(data)] = data

    def cut(self, node, size):
        file = self.data[node]
        if len(file) > size:
            del file[size:]
        else:
            file.extend(bytes(size - len(file)))


def apply_data(file, operation):
    if operation[0] == "write":
        _, _, offset, data = operation
        if len(file) < offset:
            file.extend(bytes(offset - len(file)))
        file[offset:offset + len(data)] = data
    else:
        size = operation[2]
        if len(file) > size:
            del file[size:]
        else:
            file.extend(bytes(size - len(file)))


def sectors(operation):
    """A write as its pieces within 512-byte sectors of the file; a cut whole."""
    if operation[0] != "write":
        return [operation]
    _, node, offset, data = operation
    pieces, position = [], 0
    while position < len(data):
        end = min(len(data), (offset + position) // SECTOR * SECTOR + SECTOR - offset)
        pieces.append(("write", node, offset + position, data[position:end]))
        position = end
    return pieces


class Replay:
    """The folder's volatile and lasting contents, operation by operation."""

    def __init__(self, initial, root_node):
        entries, data, self.modes, self.kinds = initial
        self.root_node = root_node
        self.entries = {n: dict(e) for n, e in entries.items()}
        self.data = {n: bytearray(d) for n, d in data.items()}
        self.synced_entries = {n: dict(e) for n, e in entries.items()}
        self.journal_entries = {n: dict(e) for n, e in entries.items()}
        self.synced_data = {n: bytes(d) for n, d in data.items()}
        self.unsynced = {n: [] for n in data}

    def apply(self, operation):
        kind = operation[0]
        if kind == "new":
            _, node, what, mode = operation
            self.kinds[node], self.modes[node] = what, mode
            if what == "dir":
                self.entries[node], self.synced_entries[node] = {}, {}
                self.journal_entries[node] = {}
            else:
                self.data[node], self.synced_data[node] = bytearray(), b""
                self.unsynced[node] = []
        elif kind == "link":
            self.entries[operation[1]][operation[2]] = operation[3]
        elif kind == "unlink":
            del self.entries[operation[1]][operation[2]]
        elif kind == "rename":
            _, old, old_name, new, new_name, node = operation
            del self.entries[old][old_name]
            self.entries[new][new_name] = node
        elif kind in ("write", "cut"):
            apply_data(self.data[operation[1]], operation)
            self.unsynced[operation[1]].append(operation)
        elif kind == "chmod":
            self.modes[operation[1]] = operation[2]
        elif kind == "sync":
            node = operation[1]
            if self.kinds[node] == "dir":
                self.synced_entries[node] = dict(self.entries[node])
            else:
                self.synced_data[node] = bytes(self.data[node])
                self.unsynced[node] = []
            self.journal_entries = {n: dict(e) for n, e in self.entries.items()}

    def state(self, rule, rng=None):
        """The folder under `rule`: a sorted tuple of (path, kind, mode, bytes)."""
        entries = {"volatile": self.entries, "posix": self.synced_entries,
                   "journal": self.journal_entries, "torn": self.synced_entries}[rule]
        files = []

        def data(node):
            if rule == "volatile":
                return bytes(self.data[node])
            if rule != "torn":
                return self.synced_data[node]
            file = bytearray(self.synced_data[node])
            for operation in self.unsynced[node]:
                for piece in sectors(operation):
                    if rng.random() < 0.5:
                        apply_data(file, piece)
            return bytes(file)

        def walk(folder, path):
            for name in sorted(entries[folder]):
                node = entries[folder][name]
                where = path + "/" + name
                if self.kinds[node] == "dir":
                    files.append((where, "dir", self.modes[node], b""))
                    walk(node, where)
                else:
                    files.append((where, "file", self.modes[node], data(node)))
        walk(self.root_node, "")
        return tuple(files)

    def has_unsynced(self):
        return any(self.unsynced.values())


def digest(state):
    hashed = hashlib.sha256()
    for path, kind, mode, data in state:
        hashed.update(f"{path}\0{kind}\0{mode}\0{len(data)}\0".encode("utf-8", "surrogateescape"))
        hashed.update(data)
    return hashed.hexdigest()


# -- Observing a state ------------------------------------------------------

def materialize(state, folder):
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o700)
    for path, kind, mode, data in state:
        where = folder + path
        if kind == "dir":
            os.mkdir(where)
        else:
            with open(where, "wb") as target:
                target.write(data)
        os.chmod(where, mode)


def environment(folder):
    env = {k: v for k, v in os.environ.items()
           if k not in ("XDG_STATE_HOME", "KESTRIN_MACHINE_RECORDS")}
    env.update(HOME=folder + "/home", TZ="UTC", LC_ALL="C", GLOG_minloglevel="1",
               KESTRIN_MACHINE_RECORDS=folder + "/records")
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


def observe(task):
    """What a state shows: the store's integrity, its listing with the
    machine's record, and the answer of the next start."""
    state, scenario = task
    store, product, application, version = scenario
    with tempfile.TemporaryDirectory(prefix="kestrin-power-") as work:
        root = work + "/state"
        materialize(state, root)
        database = root + store + "/settings.db"
        record = root + "/records/" + product + "/DateTime"
        listing = {"record": None}
        if os.path.isfile(record):
            with open(record, "rb") as text:
                listing["record"] = text.read().hex()
        integrity = "absent"
        if os.path.isfile(database):
            copy = work + "/integrity"
            shutil.copytree(root + store, copy)
            try:
                connection = sqlite3.connect(copy + "/settings.db")
                try:
                    integrity = ";".join(r[0] for r in connection.execute(
                        "PRAGMA integrity_check"))
                finally:
                    connection.close()
            except sqlite3.DatabaseError as error:
                integrity = "cannot check: " + str(error)
        env = environment(root)

        def run(*arguments):
            done = subprocess.run([LAUNCH_HOST, *arguments, "--store", root + store,
                                   "--product", product, "--json"],
                                  capture_output=True, env=env, timeout=60)
            if done.returncode != 0:
                return {"failed": done.returncode,
                        "message": done.stderr.decode("utf-8", "replace").replace(root, "")}
            return json.loads(done.stdout)

        listing["store"] = run("show") if os.path.isfile(database) else "absent"
        # A store made whole by a first start that has not yet committed
        # holds no start: the same as none.
        if listing["store"] == {"product": {}, "applications": {}}:
            listing["store"] = "absent"
        answer = run("start", "--app", application, "--version", version)
        for key in CLOCK_KEYS:
            answer.pop(key, None)
    return integrity, listing, answer


# -- Scenarios ---------------------------------------------------------------

class Step:
    def __init__(self, command, lasting=None, marks=0):
        self.command = command  # the program and its arguments, {store} and {root} filled in
        self.lasting = lasting  # None: decided from the start's answer
        self.marks = marks      # starts that a kept-open host makes


def host(*arguments, lasting=None):
    return Step([LAUNCH_HOST, *arguments], lasting)


def start(application, version, product=None):
    extra = ["--product", product] if product else []
    return host("start", "--store", "{store}", "--app", application, "--version", version,
                "--json", *extra)


def scenarios():
    """(name, store folder, product, probe start, steps), each on a fresh folder."""
    store = "/home/store"
    listed = [
        ("first start", store, "LaunchHost", ("Editor", "1.0.0"),
         [start("Editor", "1.0.0")]),
        ("installation and update", store, "LaunchHost", ("Editor", "1.1.0"),
         [host("install", "--store", "{store}", "--datetime", "2026-06-01T08:00:00Z",
               lasting=True),
          start("Editor", "1.0.0"), start("Editor", "1.0.0"), start("Editor", "1.1.0")]),
        ("usual starts past the log's close limit", store, "LaunchHost", ("Editor", "1.0.0"),
         [start("Editor", "1.0.0")] + [start("Editor", "1.0.0") for _ in range(19)]),
        ("second application", store, "LaunchHost", ("Viewer", "1.1.0"),
         [start("Editor", "1.0.0"), start("Editor", "1.1.0"), start("Viewer", "1.1.0"),
          start("Viewer", "1.1.0")]),
        ("reset of the counts", store, "LaunchHost", ("Editor", "1.0.0"),
         [start("Editor", "1.0.0"), start("Editor", "1.0.0"),
          host("reset-counts", "--store", "{store}", lasting=True), start("Editor", "1.0.0")]),
        ("kept-open host", store, "LaunchHost", ("Viewer", "1.1.0"),
         [start("Editor", "1.0.0"),
          Step([KEPT_OPEN_HOST, "{root}" + store, "LaunchHost", "Editor:1.0.0", "Editor:1.1.0",
                "Editor:1.1.0", "Viewer:1.1.0", "Editor:1.1.0"], marks=5)]),
    ]
    if os.geteuid() == 0:
        machine = ["install", "--machine", "--product", "Demo", "--datetime"]
        listed.append(
            ("machine installation with new folders", store, "Demo", ("Editor", "1.0.0"),
             [host(*machine, "2026-06-01T08:00:00Z", lasting=True),
              start("Editor", "1.0.0", "Demo"),
              host(*machine, "2026-07-01T08:00:00Z", lasting=True),
              start("Editor", "1.0.0", "Demo")]))
    if C_CLIENT:
        listed.append(
            ("C interface", "/home/.local/state/kestrin/LaunchHost", "LaunchHost",
             ("Editor", "1.1.0"),
             [Step([C_CLIENT, "Editor", "1.0.0"]),
              Step([C_CLIENT, "Editor", "1.0.0"]),
              Step([C_CLIENT, "Editor", "1.1.0"])]))
    return listed


def lasting_of(output):
    """Whether each start of a step's answers had to last."""
    lines = [json.loads(line) for line in output.splitlines() if line.startswith("{")]
    return [line["product"] != "UsualLaunch" or line["application"] != "UsualLaunch"
            for line in lines]


def record(name, store, steps):
    """Runs the steps under strace in a fresh folder; returns the tracer, each
    start's lastingness, and the folder."""
    root = tempfile.mkdtemp(prefix="kestrin-power-record-")
    os.mkdir(root + "/home", 0o700)
    tracer = Tracer(root)
    lasting = []
    for index, step in enumerate(steps):
        trace = f"{root}.trace{index}"
        command = [a.replace("{store}", root + store).replace("{root}", root)
                   for a in step.command]
        done = subprocess.run(["strace", "-f", "-qq", "-y", "-xx", "-s", "1048576", "-e",
                               "trace=" + TRACED, "-o", trace, *command],
                              capture_output=True, env=environment(root), cwd=root,
                              timeout=120)
        if done.returncode != 0:
            raise ReplayError(f"{name}: {' '.join(command)} failed: {done.stderr.decode()}")
        answers = lasting_of(done.stdout.decode())
        if step.marks:
            if len(answers) != step.marks:
                raise ReplayError(f"{name}: the kept-open host answered {len(answers)} times")
            lasting.extend(answers)
        else:
            lasting.append(step.lasting if step.lasting is not None else answers[0])
        tracer.run(trace, step)
        os.unlink(trace)
    return tracer, lasting, root


def check_replay(name, tracer, root):
    """The replay, every operation kept, must give the folder the programs left."""
    replay = Replay(tracer.initial, tracer.root_node)
    for operation in tracer.operations:
        replay.apply(operation)
    replayed, found = replay.state("volatile"), []
    for folder, folders, files in os.walk(root):
        for entry in folders + files:
            path = os.path.join(folder, entry)
            found.append((path[len(root):], "dir" if entry in folders else "file",
                          os.lstat(path).st_mode & 0o7777))
    if sorted(found) != sorted(entry[:3] for entry in replayed):
        raise ReplayError(f"{name}: the replay's names or modes differ from the folder's: "
                          f"{sorted(found)} against {sorted(e[:3] for e in replayed)}")
    for path, kind, _, data in replayed:
        # The shared memory is written through a mapping, which strace does
        # not see; SQLite makes it anew after a crash.
        if kind == "file" and not path.endswith("-shm"):
            with open(root + path, "rb") as real:
                if real.read() != data:
                    raise ReplayError(f"{name}: the replay of {path} differs from the file")


# -- Cut points, states and their checks -------------------------------------

def cut_points(operations):
    """Before the first operation and after every one: a start's operations
    are a few hundred at most, and the states they give are checked once
    each however many cut points share them."""
    return list(range(len(operations) + 1))


def store_nodes(tracer):
    return {node for node, name in tracer.names.items() if name.startswith("settings.db")}


def mutated(tracer, lasting, mutation):
    """The operations with syncs of the store's files dropped: all of them
    (synchronous=OFF), or those that the starts that had to last made once
    the store was in place (starts that skip the disk, as usual starts do),
    or those of the last such start alone, after earlier ones that lasted."""
    if mutation is None:
        return tracer.operations
    files = store_nodes(tracer)
    last = max(i for i, must in enumerate(lasting) if must)
    kept, start = [], 0
    for operation in tracer.operations:
        index = min(start, len(lasting) - 1)
        skipping = lasting[index] if mutation == MUTATIONS[1] else index == last
        drop = operation[0] == "sync" and operation[1] in files and (
            mutation == MUTATIONS[0] or (skipping and ".creating-" not in operation[2]))
        if not drop:
            kept.append(operation)
        if operation[0] == "done":
            start += 1
    return kept


def crash_states(tracer, operations, rules, rng):
    """(rule, state, index of the last start completed, cut point) at each
    cut point."""
    replay = Replay(tracer.initial, tracer.root_node)
    cuts = set(cut_points(operations))
    completed = -1
    for index in range(len(operations) + 1):
        if index in cuts:
            for rule in rules:
                if rule == "torn":
                    if replay.has_unsynced():
                        for _ in range(TORN_SAMPLES):
                            yield rule, replay.state(rule, rng), completed, index
                else:
                    yield rule, replay.state(rule), completed, index
        if index < len(operations):
            operation = operations[index]
            replay.apply(operation)
            if operation[0] == "done":
                completed += 1


def snapshots(tracer):
    """The folder before the scenario and after each start completed."""
    replay = Replay(tracer.initial, tracer.root_node)
    states = [replay.state("volatile")]
    for operation in tracer.operations:
        replay.apply(operation)
        if operation[0] == "done":
            states.append(replay.state("volatile"))
    return states


def judge(observed, allowed):
    """None when the state is one that the starts allow, else (what broke,
    how)."""
    integrity, listing, answer = observed
    if integrity not in ("ok", "absent"):
        return "damaged", "the store is damaged: " + integrity[:200]
    for snapshot in allowed:
        if listing == snapshot[1]:
            if answer != snapshot[2]:
                return "next start", f"the next start answered {answer}, not {snapshot[2]}"
            return None
    last = allowed[0][1]
    if listing["store"] == "absent":
        return "lost", "the store holds no start, not even the last one that had to last"
    if "failed" in listing["store"]:
        return "unopened", "the store does not open: " + listing["store"]["message"].strip()
    if last["store"] == "absent":
        return "foreign", "the store holds starts that never ran: " + json.dumps(listing)[:300]
    differences = []
    for scope, got, want in [("product", listing["store"]["product"],
                              last["store"]["product"])] + [
            ("application " + a, listing["store"]["applications"].get(a, {}), e)
            for a, e in last["store"]["applications"].items()]:
        for key in sorted(set(got) | set(want)):
            if got.get(key) != want.get(key):
                left = want.get(key, {}).get("value")
                differences.append(f"{scope} {key}: {got.get(key, {}).get('value')!r} where "
                                   f"the last lasting start left {left!r}")
    if listing["record"] != last["record"]:
        differences.append("the machine's record differs")
    return "lost", "; ".join(differences)[:600] or "a listing of no start"


def printable(text):
    """A message with what a terminal would not show escaped: a torn state
    may hold bytes of anything in its names."""
    return "".join(c if c.isprintable() else f"\\x{ord(c):02x}" for c in text)


def main():
    global LAUNCH_HOST, KEPT_OPEN_HOST, C_CLIENT
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    # The programs run in the scenario's own folder.
    LAUNCH_HOST, KEPT_OPEN_HOST = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    C_CLIENT = os.path.abspath(sys.argv[3]) if len(sys.argv) == 4 else ""
    if not shutil.which("strace"):
        print("strace is not installed: skipped")
        return 77
    began = time.monotonic()
    os.umask(0o022)
    failures, totals = [], {}
    mutation_broken = {}
    recorded_checks = 0
    with concurrent.futures.ProcessPoolExecutor(WORKERS) as pool:
        for name, store, product, probe, steps in scenarios():
            tracer, lasting, root = record(name, store, steps)
            check_replay(name, tracer, root)
            shutil.rmtree(root)
            scenario = (store, product) + probe
            known = {}

            def observe_all(states):
                fresh = {}
                for state in states:
                    key = digest(state)
                    if key not in known and key not in fresh:
                        fresh[key] = state
                keys = list(fresh)
                for key, seen in zip(keys, pool.map(
                        observe, [(fresh[k], scenario) for k in keys], chunksize=4)):
                    known[key] = seen

            after = snapshots(tracer)
            observe_all(after)
            expected = [known[digest(s)] for s in after]
            for start_index, snapshot in enumerate(expected[1:]):
                if snapshot[0] not in ("ok", "absent") or "failed" in snapshot[2]:
                    failures.append(f"{name}: after start {start_index + 1} the store is "
                                    f"not usable: {snapshot}")
            for mutation in (None,) + MUTATIONS:
                rules = RULES
                rng = random.Random(f"{SEED}:{name}:{mutation}")
                operations = mutated(tracer, lasting, mutation)
                states = list(crash_states(tracer, operations, rules, rng))
                observe_all([s for _, s, _, _ in states])
                counts = {rule: [0, 0] for rule in rules}
                distinct = {rule: set() for rule in rules}
                kinds = {rule: {} for rule in rules}
                first_broken = {}
                for rule, state, completed, cut in states:
                    # The last start that had to last among those completed:
                    # no earlier state may be left. Snapshot i + 1 is after start i.
                    last = max([i + 1 for i in range(completed + 1) if lasting[i]], default=0)
                    running = min(completed + 2, len(after) - 1)
                    verdict = judge(known[digest(state)], expected[last:running + 1])
                    counts[rule][verdict is not None] += 1
                    distinct[rule].add(digest(state))
                    if verdict is not None:
                        kinds[rule][verdict[0]] = kinds[rule].get(verdict[0], 0) + 1
                        first_broken.setdefault((rule, verdict[0]), printable(
                            f"cut {cut} of {len(operations)}, {completed + 1} starts complete: "
                            f"{verdict[1]}"))
                label = "as recorded" if mutation is None else mutation
                for rule in rules:
                    held, broken = counts[rule]
                    print(f"{name} [{label}] {rule}: {held + broken} states "
                          f"({len(distinct[rule])} distinct), {held} held, {broken} broken"
                          + "".join(f", {n} {k}" for k, n in sorted(kinds[rule].items())))
                    recorded_checks += mutation is None
                    totals.setdefault((label, rule), [0, 0])
                    totals[(label, rule)][0] += held
                    totals[(label, rule)][1] += broken
                    for (where, kind), example in sorted(first_broken.items()):
                        if where == rule:
                            print(f"  first {kind}: {example}")
                            if mutation is None:
                                failures.append(f"{name} {rule}: {example}")
                if mutation is not None:
                    mutation_broken[mutation] = mutation_broken.get(mutation, 0) + sum(
                        b for _, b in counts.values())
            print(f"{name}: {len(steps)} steps, {len(lasting)} starts, "
                  f"{len(tracer.operations)} operations", flush=True)
    print()
    for (label, rule), (held, broken) in totals.items():
        print(f"total [{label}] {rule}: {held + broken} states, {held} held, {broken} broken")
    for mutation, broken in mutation_broken.items():
        if broken == 0:
            failures.append(f"the checker found no broken state with {mutation}")
    print(f"{time.monotonic() - began:.0f} s")
    for failure in failures:
        print("FAIL: " + failure)
    # One check per rule and scenario as recorded (no state broken), and one
    # per mutation (some state broken).
    checks = recorded_checks + len(mutation_broken)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except ReplayError as error:
        print("FAIL: " + str(error))
        sys.exit(1)
