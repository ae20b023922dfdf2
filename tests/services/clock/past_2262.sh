#!/usr/bin/env bash
# Runs the system clock's test of a time past 2262 with the system's clock
# set to 2300-01-01 for that process alone, by faketime; skipped (77) where
# faketime is not installed.
#   past_2262.sh TESTS_PROGRAM
set -euo pipefail
if ! command -v faketime >/dev/null; then
    echo "skipped: faketime is not installed (Debian's package faketime)"
    exit 77
fi
# faketime loads itself first; a sanitized build's runtime, which wants to
# be first, is told that this is expected.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
exec faketime '2300-01-01 00:00:00' "$1" --gtest_filter=SystemClock.TellsATimePast2262
