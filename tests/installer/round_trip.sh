#!/usr/bin/env bash
# The demo product's life under wine ($2) on a fresh wine prefix, with its
# real installers (in $1) and the launch-host.exe that they install: every
# start's launch types, row by row, as an installed product sees them,
# installed for the current user and then for all users; then 16 concurrent
# first starts, and starts killed at random moments.
set -euo pipefail
installers=$1 wine=$2
rounds=${KILL_ROUNDS:-60}
fail() { echo "round_trip: $*" >&2; exit 1; }
source "$(dirname "$0")/demo_prefix.sh"
host=$unix_folder/launch-host.exe

source "$(dirname "$0")/start_rows.sh"

what="installed 1.4.2"; setup 1.4.2
start A 1.4.2 "$(json JustInstalled JustInstalled true true)"
what="again"; start A 1.4.2 "$(json UsualLaunch UsualLaunch false false 1.4.2 1.4.2)"
what="another application"; start B 1.4.2 "$(json UsualLaunch JustInstalled false true 1.4.2)"
what="the 1.4.2 installer again"; setup 1.4.2
start A 1.4.2 "$(json Reinstalled Reinstalled false false 1.4.2 1.4.2)"
what="the 1.5.0 installer"; setup 1.5.0
start A 1.5.0 "$(json Updated Updated true true 1.4.2 1.4.2)"
what="again"; start A 1.5.0 "$(json UsualLaunch UsualLaunch false false 1.5.0 1.5.0)"
what="uninstalled, installed 1.4.2"; uninstall; setup 1.4.2
start A 1.4.2 "$(json JustInstalled JustInstalled true true)"
uninstall

# For all users: the machine's record answers each user's store, which
# launch-host.exe of the machine's installation keeps in the user's key.
host=$unix_machine_folder/launch-host.exe
source=machine
what="installed 1.4.2 for all users"; machine_setup 1.4.2
start A 1.4.2 "$(json JustInstalled JustInstalled true true)"
what="again"; start A 1.4.2 "$(json UsualLaunch UsualLaunch false false 1.4.2 1.4.2)"
what="the 1.4.2 installer for all users again"; machine_setup 1.4.2
start A 1.4.2 "$(json Reinstalled Reinstalled false false 1.4.2 1.4.2)"
what="the 1.5.0 installer for all users"; machine_setup 1.5.0
start A 1.5.0 "$(json Updated Updated true true 1.4.2 1.4.2)"
what="again"; start A 1.5.0 "$(json UsualLaunch UsualLaunch false false 1.5.0 1.5.0)"
uninstall "$machine_folder"
! key_exists "$machine_store" || fail "the uninstaller left $machine_store"
[[ ! -e $unix_machine_folder ]] || fail "the uninstaller left $machine_folder"
printf '%-40s %s\n' "uninstalled for all users" "$machine_store is gone"
source=user; setup 1.4.2
host=$unix_folder/launch-host.exe

# The same exit codes and one-line errors as on other platforms.
status=0
"$wine" "$host" start --store "$store" --app A --version garbage >/dev/null 2>"$work/err" ||
    status=$?
[[ $status == 2 && $(tr -d '\r' <"$work/err") == 'launch-host: start: --version "garbage"'* ]] ||
    fail "a version of garbage: exit $status, $(cat "$work/err")"
status=0
"$wine" "$host" show --store 'HKCU\Software\Kestrin\Missing' >/dev/null 2>"$work/err" || status=$?
[[ $status == 1 && $(tr -d '\r' <"$work/err" | wc -l) == 1 ]] ||
    fail "show of a missing store: exit $status, $(cat "$work/err")"
! "$wine" reg query 'HKCU\Software\Kestrin\Missing' >/dev/null 2>&1 || fail "show created a key"

# 16 first starts at once, of 16 applications of a product never started.
concurrent='HKCU\Software\Kestrin\Concurrent'
for i in $(seq 16); do
    "$wine" "$host" start --store "$concurrent" --app "app$i" --version 2.0.1 --json \
        >"$work/out$i" 2>"$work/err$i" &
done
wait
wineserver -w
first=$(cat "$work"/out* | tr -d '\r' | grep -c '"product":"JustInstalled"' || true)
usual=$(cat "$work"/out* | tr -d '\r' | grep -c '"product":"UsualLaunch","application":"JustInstalled"' || true)
echo "16 concurrent first starts: product JustInstalled $first, UsualLaunch $usual"
[[ $first == 1 && $usual == 15 ]] || fail "concurrent starts: $(cat "$work"/err*)"
# They took turns: the product's counts read 1 to 16, each once.
counts=$(cat "$work"/out* | tr -d '\r' | sed -E 's/.*"productLaunchCount":([0-9]+),.*/\1/' |
         sort -n | tr '\n' ' ')
[[ $counts == "$(seq -s ' ' 1 16) " ]] || fail "the 16 concurrent starts counted $counts"

# Starts killed at random moments: each application's record is whole or
# absent, and a later start of it agrees.
killed='HKCU\Software\Kestrin\Killed'
"$wine" "$host" install --store "$killed" >/dev/null 2>&1
began=$(date +%s%N)
"$wine" "$host" start --store "$killed" --app warm-up --version 1.0.0 >/dev/null 2>&1
one=$((($(date +%s%N) - began) / 1000))
RANDOM=42
for round in $(seq "$rounds"); do
    # A group of its own: wine runs a 64-bit program through a 32-bit
    # start.exe, and only the group holds both.
    setsid "$wine" "$host" start --store "$killed" --app "k$round" --version 1.0.0 >/dev/null 2>&1 &
    pid=$!
    sleep "$(awk -v us=$((RANDOM * RANDOM % (one * 3 / 2 + 1))) 'BEGIN { printf "%.6f", us / 1e6 }')"
    kill -9 -- -"$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
done
wineserver -w
"$wine" "$host" show --store "$killed" --json 2>/dev/null | tr -d '\r' >"$work/killed.json"
python3 - "$work/killed.json" "$rounds" <<'PYTHON'
import json, sys
listing = json.load(open(sys.argv[1]))
rounds = int(sys.argv[2])
applications = listing["applications"]
whole = 0
for round in range(1, rounds + 1):
    entries = applications.get("k%d" % round, {})
    # The module's five keys and an application's four launch facts.
    if len(entries) not in (0, 9):
        sys.exit("k%d is partly recorded: %s" % (round, sorted(entries)))
    whole += len(entries) == 9
print("%d starts killed at random moments: %d recorded whole, %d not at all" % (rounds, whole, rounds - whole))
PYTHON
for round in 1 $((rounds / 2)) "$rounds"; do
    answer=$("$wine" "$host" start --store "$killed" --app "k$round" --version 1.0.0 --json 2>/dev/null | tr -d '\r')
    [[ $answer == *'"product":"UsualLaunch"'* ]] || fail "k$round after the kills: $answer"
done
echo "round_trip: passed"
