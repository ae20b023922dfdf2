#!/usr/bin/env bash
# Runs the commands of the NuGet package's README
# (dotnet/Kestrin.Launch/README.md) as a user would, from a tree's top folder
# that holds the package in build/packages/, the README's start_host.cs and
# the example: both programs must print the start hosts' lines, and the
# commands must need no LD_LIBRARY_PATH.
#   check_readme.sh PACKAGES SOURCE
set -euo pipefail
if [[ $# -ne 2 ]]; then
    echo "usage: $0 PACKAGES SOURCE" >&2
    exit 2
fi
packages=$(cd "$1" && pwd) source=$(cd "$2" && pwd)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# doc_block, fresh_line, usual_line and timeless.
source "$source/tests/install/readme_host.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
top=$work/top
mkdir -p "$top/build/packages" "$top/examples/dotnet" "$work/home"
cp "$packages"/Kestrin.Launch.*.nupkg "$top/build/packages/"
cp "$source/examples/dotnet/LaunchTypes.cs" "$top/examples/dotnet/"
doc_block "$source/dotnet/Kestrin.Launch/README.md" start_host.cs "$top/start_host.cs"
doc_block "$source/dotnet/Kestrin.Launch/README.md" dotnet-build.sh "$work/dotnet-build.sh"

# The commands' lines of JSON, the launch times read by their form; NuGet's
# client and the compiler say what they do on the same output.
run_commands() {
    (cd "$top" && env -u XDG_STATE_HOME -u KESTRIN_MACHINE_RECORDS LD_LIBRARY_PATH= \
        HOME="$work/home" bash -euo pipefail "$work/dotnet-build.sh") 2>"$work/err" |
        grep '^{' | timeless
}
if ! lines=$(run_commands); then
    fail "the commands failed: $(cat "$work/err")"
fi
[[ $lines == "$fresh_line"$'\n'"$fresh_line" ]] ||
    fail "the commands printed
$lines
not the start hosts' line for a new store, from each program"
# Run again, over the same stores, each program's start is a usual one.
rm -rf "$top/packages" "$top/app"
if ! lines=$(run_commands); then
    fail "the commands failed again: $(cat "$work/err")"
fi
[[ $lines == "$usual_line"$'\n'"$usual_line" ]] ||
    fail "the commands, run again, printed
$lines
not the start hosts' line for a usual start, from each program"

# With its output closed (where mono puts /dev/null) the README's host fails
# and records nothing: the next start on that store is still the first.
if (cd "$top" && HOME="$work/home" mono app/start_host.exe "$work/closed" Editor >&- 2>/dev/null); then
    fail "with its output closed start_host.exe succeeded"
fi
again=$(cd "$top" && HOME="$work/home" mono app/start_host.exe "$work/closed" Editor 2>/dev/null |
    timeless) || true
[[ $again == "$fresh_line" ]] || fail "after an undelivered start start_host.exe printed: $again"
if [[ $failures -ne 0 ]]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "ok: the NuGet README's commands build and run both programs"
