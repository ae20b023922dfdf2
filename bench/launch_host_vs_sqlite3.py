#!/usr/bin/env python3
"""Times a usual `launch-host start` against the sqlite3 command taking the
same write lock and reading the same table, interleaved on one store, and
prints the ratio of the medians as `launch-host start/sqlite3: R`.

    bench/launch_host_vs_sqlite3.py LAUNCH_HOST [ROUNDS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def timed(command):
    began = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - began


def main():
    launch_host = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    with tempfile.TemporaryDirectory() as folder:
        store = os.path.join(folder, "store")
        start = [launch_host, "start", "--store", store, "--app", "A", "--version", "1.4.2"]
        subprocess.run([launch_host, "install", "--store", store], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(start, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sqlite3 = ["sqlite3", os.path.join(store, "settings.db"),
                   "BEGIN IMMEDIATE; SELECT count(*) FROM settings; COMMIT;"]
        host_times, sqlite_times = [], []
        for _ in range(rounds):
            host_times.append(timed(start))
            sqlite_times.append(timed(sqlite3))
    host = statistics.median(host_times)
    sqlite = statistics.median(sqlite_times)
    print(f"launch-host start: {host * 1e3:.2f} ms, sqlite3: {sqlite * 1e3:.2f} ms (medians of {rounds})")
    print(f"launch-host start/sqlite3: {host / sqlite:.2f}")


if __name__ == "__main__":
    main()
