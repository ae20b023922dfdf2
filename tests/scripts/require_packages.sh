#!/usr/bin/env bash
# require_packages from several processes at once, beside other programs
# that hold apt's and dpkg's locks as apt does (tests/scripts/stand-in/):
# every install waits its turn and succeeds, none runs inside another's
# locks, and one that waits too long fails naming the lock and its holder.
#   require_packages.sh SOURCE
# As root only: only root's require_packages installs.
set -euo pipefail
source=$(cd "$1" && pwd)
[[ $(id -u) -eq 0 ]] || { echo "require_packages.sh: as root only"; exit 77; }

work=$(mktemp -d)
trap 'wait; rm -rf "$work"' EXIT
export STAND_IN_ROOT=$work PATH=$source/tests/scripts/stand-in:$PATH
export KESTRIN_PACKAGES_LOCK=$work/kestrin-packages.lock
fail() { echo "require_packages.sh: $*" >&2; exit 1; }

# require NAME WAIT PACKAGE...: require_packages in a process of its own,
# whose script is NAME, its output in $work/NAME.out.
require() {
    local name=$1 wait=$2
    shift 2
    KESTRIN_PACKAGES_WAIT=$wait bash -c 'source "$1"; require_packages "${@:2}"' \
        "$name" "$source/scripts/lib/packages.sh" "$@" >"$work/$name.out" 2>&1
}

# 1. Four scripts at once, while a program of the machine's own updates and
# installs: each waits for the others and for apt, and all succeed.
STAND_IN_HOLD=2 apt-get update &
STAND_IN_HOLD=2 apt-get install unattended &
sleep 0.5
pids=()
for i in 1 2 3 4; do
    require "script-$i" 60 common "own-$i" &
    pids+=($!)
done
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || fail "script-$((i + 1)) failed: $(cat "$work/script-$((i + 1)).out")"
done
wait
for package in common own-1 own-2 own-3 own-4; do
    [[ -e $work/installed/$package ]] || fail "$package was not installed"
done
[[ ! -e $work/overlaps ]] || fail "two runs inside apt's locks at once: $(cat "$work/overlaps")"
# What one script installed, the others found installed: "common" once.
[[ $(grep -c ' install .*common' "$work/runs") -eq 1 ]] ||
    fail "common was installed more than once: $(cat "$work/runs")"

# 2. apt's lists held longer than a script waits: it gives up, and apt's
# message names the lock and its holder.
STAND_IN_HOLD=5 apt-get update &
holder=$!
sleep 0.5
if require impatient 1 later; then fail "a script did not wait for the lists' lock"; fi
grep -q "gave up after waiting 1 s for apt's lock" "$work/impatient.out" ||
    fail "no word of giving up: $(cat "$work/impatient.out")"
grep -q "Could not get lock $work/lists-lock. It is held by process $holder" "$work/impatient.out" ||
    fail "the lists' lock or its holder not named: $(cat "$work/impatient.out")"
wait

# 3. Another script of the project's inside its install longer than a
# script waits: it gives up, naming the project's lock and that script.
STAND_IN_HOLD=4 require slow 60 slow-package &
slow=$!
sleep 1
if require hasty 1 hasty-package; then fail "a script did not wait for the project's lock"; fi
grep -q "gave up after waiting 1 s for $KESTRIN_PACKAGES_LOCK, held by process [0-9]* (slow)" \
    "$work/hasty.out" || fail "the project's lock or its holder not named: $(cat "$work/hasty.out")"
wait "$slow" || fail "the slow script failed: $(cat "$work/slow.out")"
echo "require_packages.sh: four at once beside apt, and two that gave up saying why"
