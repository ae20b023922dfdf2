#!/usr/bin/env bash
# The README's start hosts: each prints what the README says on a new store
# and on the next start, and 16 concurrent first starts of the C host on a
# store that does not exist yet all succeed, with exactly one of them told
# that the product was just installed.
#   check_start_hosts.sh START_HOST_CPP START_HOST_C [WINE WINEPREFIX]
set -euo pipefail
cpp=$1 c=$2 wine=${3:-}
if [[ -n $wine ]]; then
    export WINEPREFIX=$4 WINEDEBUG=-all
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "check_start_hosts: $*" >&2; failures=$((failures + 1)); }

# Each program's store: a folder on POSIX systems, a key under wine.
store_of() {
    if [[ -n $wine ]]; then echo "HKCU\\Software\\KestrinTest\\$1-$$"; else echo "$work/$1"; fi
}
run() { if [[ -n $wine ]]; then "$wine" "$@"; else "$@"; fi; }

source "$(dirname "$0")/../readme_host.sh"

for host in "$cpp" "$c"; do
    name=$(basename "$host")
    store=$(store_of "$name")
    first=$(run "$host" "$store" Editor 2>/dev/null | tr -d '\r')
    [[ $(timeless <<<"$first") == "$fresh_line" ]] || fail "$name on a new store printed: $first"
    second=$(run "$host" "$store" Editor 2>/dev/null | tr -d '\r')
    [[ $(timeless <<<"$second") == "$usual_line" ]] || fail "$name started again printed: $second"
    expect_first_time_kept "$name" "$first" "$second"
    # An answer that cannot be delivered records nothing.
    other=$(store_of "$name-closed")
    if run "$host" "$other" Editor >&- 2>/dev/null; then
        fail "$name with its output closed succeeded"
    fi
    again=$(run "$host" "$other" Editor 2>/dev/null | timeless)
    [[ $again == "$fresh_line" ]] || fail "$name after an undelivered start printed: $again"
done

store=$(store_of concurrent)
pids=()
for i in $(seq 1 16); do
    run "$c" "$store" "app$i" >"$work/out.$i" 2>"$work/err.$i" &
    pids+=($!)
done
for i in $(seq 1 16); do
    wait "${pids[$((i - 1))]}" || fail "concurrent start $i failed: $(cat "$work/err.$i")"
done
installed=$(cat "$work"/out.* | tr -d '\r' | grep -c '"product":"JustInstalled"' || true)
[[ $installed == 1 ]] || fail "$installed of 16 concurrent first starts were told JustInstalled"
apps=$(cat "$work"/out.* | tr -d '\r' | grep -c '"application":"JustInstalled"' || true)
[[ $apps == 16 ]] || fail "$apps of 16 applications were told JustInstalled"
# They took turns: the product's counts read 1 to 16, each once.
counts=$(cat "$work"/out.* | sed -E 's/.*"productLaunchCount":([0-9]+),.*/\1/' | sort -n | tr '\n' ' ')
[[ $counts == "$(seq -s ' ' 1 16) " ]] || fail "the 16 concurrent starts counted $counts"

[[ $failures == 0 ]] || exit 1
echo "check_start_hosts: both hosts as the README says; 16 concurrent first starts, one JustInstalled"
