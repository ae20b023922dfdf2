#!/usr/bin/env bash
# maintainer_scripts.sh PACKAGES: kestrin-demo's postinst and postrm, as the
# package in PACKAGES ships them, run as dpkg runs them for each action it
# may pass, one table row each, over a scratch root that holds the
# product's record. launch-host is a stand-in that writes down how it was
# run, so that no row writes a machine's record. Every row runs from a shell
# that hands on a KESTRIN_MACHINE_RECORDS naming a folder of the user's: the
# scripts decide the records folder from DPKG_ROOT alone, postinst gives it
# to launch-host, postrm takes what postinst wrote and nothing else, and the
# user's folder stays as it was.
set -euo pipefail
packages=$(cd "$1" && pwd)
fail() { echo "maintainer_scripts: $*" >&2; exit 1; }
for tool in dpkg-deb find; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done
demos=("$packages"/kestrin-demo_*_all.deb)
[[ ${#demos[@]} -ge 1 && -f ${demos[0]} ]] || fail "no kestrin-demo package in $packages"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -e "${demos[0]}" "$work/control"
for script in postinst postrm; do
    [[ -x $work/control/$script ]] || fail "$(basename "${demos[0]}") has no $script"
done
mkdir "$work/bin"
cat >"$work/bin/launch-host" <<'STAND_IN'
#!/bin/sh
# Writes down the records folder it was given, or "unset", and its arguments.
echo "${KESTRIN_MACHINE_RECORDS-unset} $*" >>"$CALLS"
STAND_IN
chmod 0755 "$work/bin/launch-host"

root=$work/root records=$work/root/var/lib/kestrin user=$work/user
# Each row starts from the product's record in the root, and a record of
# the user's own where the inherited variable points.
prepare() {
    rm -rf "$root" "$user"
    mkdir -p "$records/Demo" "$user/records/Demo"
    echo 2026-01-01T00:00:00Z >"$records/Demo/DateTime"
    echo the-user-s >"$user/records/Demo/DateTime"
    case $1 in
        -) ;;
        beside) echo "not the package's" >"$records/Demo/notes" ;;
        other) mkdir "$records/Other" && echo 2026-01-02T00:00:00Z >"$records/Other/DateTime" ;;
        *) fail "no plant $1" ;;
    esac
    : >"$work/calls"
}
# What the records folder and the user's folder hold.
holds() {
    if [[ -d $1 ]]; then
        find "$1" -mindepth 1 ! -type d -printf '%P=%s ' | tr ' ' '\n' | LC_ALL=C sort | xargs
    else
        echo gone
    fi
}

failures=0 rows=0
# row SCRIPT ACTION DPKG_ROOT PLANT STATUS CALL LEFT: DPKG_ROOT is "root"
# (the scratch root), "relative" (the same named from its parent), "empty"
# or "unset"; CALL is the records folder launch-host must be given, or "-"
# for no call; LEFT is what the records folder must hold after, or "gone".
row() {
    local script=$1 action=$2 dpkg_root=$3 plant=$4 status=$5 call=$6 left=$7
    local environment=(env -u DPKG_ROOT CALLS="$work/calls" PATH="$work/bin:/usr/bin:/bin"
        KESTRIN_MACHINE_RECORDS="$user/records")
    case $dpkg_root in
        root) environment+=(DPKG_ROOT="$root") ;;
        relative) environment+=(DPKG_ROOT="${root##*/}") ;;
        empty) environment+=(DPKG_ROOT=) ;;
        unset) ;;
    esac
    prepare "$plant"
    local user_before got=0 why=''
    user_before=$(holds "$user")
    (cd "$work" && "${environment[@]}" "$work/control/$script" "$action" 1.4.2-1) \
        >"$work/out" 2>&1 || got=$?
    local expected_calls=
    [[ $call == - ]] || expected_calls="$call install --machine --product Demo"
    if [[ $got -ne $status ]]; then
        why="exit status $got, not $status: $(tr '\n' ' ' <"$work/out")"
    elif [[ $(cat "$work/calls") != "$expected_calls" ]]; then
        why="launch-host was run as [$(cat "$work/calls")], not [$expected_calls]"
    elif [[ $(holds "$records") != "$left" ]]; then
        why="the records folder holds [$(holds "$records")], not [$left]"
    elif [[ $(holds "$user") != "$user_before" ]]; then
        why="the user's folder holds [$(holds "$user")], not [$user_before]"
    fi
    rows=$((rows + 1))
    printf '%-8s %-17s %-9s %-6s %s\n' "$script" "$action" "$dpkg_root" "$plant" "${why:-pass}"
    [[ -z $why ]] || failures=$((failures + 1))
}

record='Demo/DateTime=21'
printf '%-8s %-17s %-9s %-6s %s\n' script action DPKG_ROOT plant result
# postinst records each configuration in the folder that DPKG_ROOT alone
# gives, and nothing on an abort: the version that stays was recorded.
row postinst configure root - 0 "$root/var/lib/kestrin" "$record"
row postinst configure empty - 0 /var/lib/kestrin "$record"
row postinst configure unset - 0 /var/lib/kestrin "$record"
for action in abort-upgrade abort-remove abort-deconfigure; do
    row postinst "$action" root - 0 - "$record"
done
# postrm keeps the record but on a purge, or when the package disappears
# and no purge can come; then it takes the record, and its folders while
# they hold nothing else.
for action in remove upgrade failed-upgrade abort-install abort-upgrade; do
    row postrm "$action" root - 0 - "$record"
done
row postrm purge root - 0 - gone
row postrm disappear root - 0 - gone
row postrm purge root beside 0 - "Demo/notes=18"
row postrm purge root other 0 - "Other/DateTime=21"
# An action that dpkg does not pass, and a DPKG_ROOT that names no one
# place, change nothing and fail.
row postinst triggered root - 1 - "$record"
row postrm bogus root - 1 - "$record"
row postinst configure relative - 1 - "$record"
row postrm purge relative - 1 - "$record"

[[ $failures -eq 0 ]] || fail "$failures of $rows rows failed"
echo "maintainer_scripts: $rows rows passed"
