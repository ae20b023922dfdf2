#!/usr/bin/env bash
# Builds the host project beside this script with the source tree at $1 as
# its part, and runs its hosts.
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_subproject: $*" >&2; exit 1; }

cmake -S "$(dirname "$0")" -B "$work/build" -DKESTRIN_SOURCE="$source" >"$work/configure.log" 2>&1 ||
    fail "configure failed: $(cat "$work/configure.log")"
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 ||
    fail "build failed: $(tail -n 30 "$work/build.log")"
"$work/build/own-services-host" 2>/dev/null || fail "own-services-host failed"
mkdir -m 700 "$work/store"
"$work/build/sqlite-host" "$work/store" 2>/dev/null || fail "sqlite-host failed"
echo "check_subproject: built as a part of another project; two hosts ran"
