#!/usr/bin/env bash
# round_trip.sh PACKAGES: the demo product's life as Debian packages (from
# scripts/package, in the folder PACKAGES), installed by dpkg into a
# throwaway root with its own package database, the maintainer scripts run
# chrootless. After each step an unprivileged user (uid 65534, a store of
# its own) starts the product, and the launch types it is told must be the
# step's. The machine's own package database and installation record must
# be as they were.
set -euo pipefail
shopt -s extglob
packages=$(cd "$1" && pwd)
fail() { echo "round_trip: $*" >&2; exit 1; }
# Root writes the machine's record, dpkg gives the files to root, and
# setpriv becomes the user.
if [[ $(id -u) -ne 0 ]]; then
    echo "round_trip: skipped: it needs root"
    exit 77
fi
for tool in dpkg dpkg-deb dpkg-query setpriv python3; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done

arch=$(dpkg --print-architecture)
one_package() {
    # $1 is a pattern, expanded here.
    # shellcheck disable=SC2206
    local found=("$packages"/$1)
    [[ ${#found[@]} -eq 1 && -f ${found[0]} ]] || fail "not one package $1 in $packages"
    echo "${found[0]}"
}
runtime=$(one_package "liblaunchtypeprocessor+([0-9])_*_$arch.deb")
host=$(one_package "launch-host_*_$arch.deb")
demo_old=$(one_package "kestrin-demo_1.4.2-*_all.deb")
demo_new=$(one_package "kestrin-demo_1.5.0-*_all.deb")

# What the test must leave as it found it.
machine_record() {
    if [[ -e /var/lib/kestrin/Demo ]]; then
        find /var/lib/kestrin/Demo -printf '%p %m %u %s %T@\n' | LC_ALL=C sort
    else
        echo absent
    fi
}
record_before=$(machine_record)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp /var/lib/dpkg/status "$work/status.before"
# The user walks into the root to read the record and run the programs.
chmod 0755 "$work"

root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$root/var/log"
: >"$admin/status"

# The libraries that the packages need from the system are this machine's:
# its package database says which versions it has, and the root's records
# them as installed (without files, which the machine has) so that dpkg
# checks the packages' own dependencies on each other for real.
ours=$(for deb in "$runtime" "$host" "$demo_old"; do dpkg-deb -f "$deb" Package; done)
needed=$(for deb in "$runtime" "$host" "$demo_old"; do
    dpkg-deb -f "$deb" Pre-Depends Depends | sed -n 's/^[A-Za-z-]*: //p' | tr ',' '\n'
done | sed -e 's/|.*//' -e 's/(.*//' -e 's/:.*//' -e 's/[[:space:]]//g' | LC_ALL=C sort -u)
for name in $needed; do
    grep -qx "$name" <<<"$ours" && continue
    instance=
    for candidate in "$name:$arch" "$name"; do
        if [[ $(dpkg-query -W -f='${Status}' "$candidate" 2>/dev/null) == *'install ok installed'* ]]; then
            instance=$candidate
            break
        fi
    done
    [[ -n $instance ]] || fail "$name, which the packages need, is not installed on this machine"
    dpkg-query -W -f='Package: ${Package}\nStatus: install ok installed\nPriority: optional\nSection: libs\nMaintainer: ${Maintainer}\nArchitecture: ${Architecture}\nMulti-Arch: ${Multi-Arch}\nVersion: ${Version}\nDescription: ${binary:Summary}\n\n' \
        "$instance" | sed '/^Multi-Arch: $/d' >>"$admin/status"
    list=$name
    [[ $(dpkg-query -W -f='${Multi-Arch}' "$instance") == same ]] &&
        list=$name:$(dpkg-query -W -f='${Architecture}' "$instance")
    : >"$admin/info/$list.list"
done

# Chrootless maintainer scripts use the running system's tools; this system
# must not get launch-host installed, so the root's own /usr/bin stands in
# for it, first on PATH. Its launch-host finds its libraries in the root
# through its $ORIGIN run path, and the rest on the machine.
in_root() {
    PATH="$root/usr/bin:/usr/sbin:/usr/bin:/sbin:/bin" dpkg --root="$root" --admindir="$admin" \
        --log="$root/var/log/dpkg.log" --force-script-chrootless --force-not-root "$@" \
        >>"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out" >&2; fail "dpkg $*"; }
}

store=$work/store
mkdir "$store"
chown 65534:65534 "$store"
chmod 0700 "$store"
record=$root/var/lib/kestrin/Demo/DateTime
# start: the user starts the demo once; its one line of JSON, read by
# python3's json module, gives the launch types.
start() {
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME=/nonexistent LC_ALL=C.UTF-8 \
        KESTRIN_MACHINE_RECORDS="$root/var/lib/kestrin" \
        "$root/usr/bin/kestrin-demo" --store "$store" --json 2>"$work/start.err"
}
launch_types() {
    python3 -c '
import json, sys
lines = sys.stdin.read().splitlines()
if len(lines) != 1:
    sys.exit("not one line of JSON: %r" % lines)
answer = json.loads(lines[0])
values = [answer[key] for key in
          ("product", "application", "firstProductLaunch", "firstApplicationLaunch")]
# Launch types are texts, and whether a launch is the first a boolean.
if not all(isinstance(value, str) for value in values[:2]) or \
        not all(isinstance(value, bool) for value in values[2:]):
    sys.exit("not the JSON types of a start: %r" % answer)
print(values[0], values[1], json.dumps(values[2]), json.dumps(values[3]))
'
}

failures=0
printf '%-4s %-34s %-14s %-14s %s\n' step action product application result
printf '%-4s %-34s %-14s %-14s %s\n' ---- ---------------------------------- -------------- \
    -------------- ------
row() {
    local step=$1 action=$2 product=$3 application=$4 verdict=$5
    printf '%-4s %-34s %-14s %-14s %s\n' "$step" "$action" "$product" "$application" "$verdict"
    [[ $verdict == pass ]] || failures=$((failures + 1))
}
# The record is root's alone, and each installation writes a new one.
last_record=
installed() {
    local why='' owners now
    if [[ ! -f $record ]]; then
        why="no record at $record"
    else
        owners=$(stat -c '%u %a' "$record" "${record%/*}" "${record%/*/*}" | tr '\n' ' ')
        now=$(cat "$record")
        if [[ $owners != "0 644 0 755 0 755 " ]]; then
            why="record and its folders: owner and mode $owners"
        elif [[ $now == "$last_record" ]]; then
            why="the record did not change: $now"
        fi
        last_record=$now
    fi
    [[ -z $why ]] || { row "$1" "$2" - - "FAIL: $why"; return 1; }
}
# step STEP ACTION PRODUCT APPLICATION FIRST_PRODUCT FIRST_APPLICATION
step() {
    local step=$1 action=$2 answer types verdict=pass
    if ! answer=$(start); then
        row "$step" "$action" - - "FAIL: $(cat "$work/start.err")"
        return
    fi
    if ! types=$(launch_types <<<"$answer" 2>&1); then
        row "$step" "$action" - - "FAIL: $types"
        return
    fi
    read -r product application first_product first_application <<<"$types"
    [[ "$product $application $first_product $first_application" == "$3 $4 $5 $6" ]] ||
        verdict="FAIL: expected $3 $4 $5 $6, got $answer"
    row "$step" "$action" "$product" "$application" "$verdict"
}

in_root -i "$runtime" "$host"
in_root -i "$demo_old"
installed 1 "dpkg -i kestrin-demo 1.4.2" &&
    step 1 "dpkg -i kestrin-demo 1.4.2" JustInstalled JustInstalled true true
step 2 "start again" UsualLaunch UsualLaunch false false
in_root -i "$demo_old"
installed 3 "dpkg -i kestrin-demo 1.4.2 again" &&
    step 3 "dpkg -i kestrin-demo 1.4.2 again" Reinstalled Reinstalled false false
in_root -i "$demo_new"
installed 4 "dpkg -i kestrin-demo 1.5.0" &&
    step 4 "dpkg -i kestrin-demo 1.5.0" Updated Updated true true

in_root -P kestrin-demo
verdict=pass
if [[ -e $root/var/lib/kestrin/Demo ]]; then
    verdict="FAIL: $root/var/lib/kestrin/Demo is still there"
elif [[ -e $root/usr/bin/kestrin-demo ]]; then
    verdict="FAIL: /usr/bin/kestrin-demo is still there"
elif dpkg-query --admindir="$admin" -W -f='${Status}' kestrin-demo 2>/dev/null |
    grep -q installed; then
    verdict="FAIL: the root's database still has kestrin-demo"
fi
row 5 "dpkg -P kestrin-demo" - - "$verdict"

cmp -s /var/lib/dpkg/status "$work/status.before" || {
    echo "round_trip: the machine's /var/lib/dpkg/status changed" >&2
    failures=$((failures + 1))
}
[[ $(machine_record) == "$record_before" ]] || {
    echo "round_trip: the machine's own /var/lib/kestrin/Demo changed" >&2
    failures=$((failures + 1))
}
if [[ $failures -ne 0 ]]; then
    echo "--- dpkg's output" >&2
    cat "$work/dpkg.out" >&2
    fail "$failures failures"
fi
echo "round_trip: 5 steps passed; the machine's package database is as it was"
