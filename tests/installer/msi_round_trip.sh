#!/usr/bin/env bash
# msi_round_trip.sh INSTALLERS WINE ARCH: the demo product's life as MSIs
# (kestrin-demo-VERSION-ARCH[-machine].msi in INSTALLERS) under wine's
# msiexec on a fresh prefix, for the current user and then for all users:
# the rows of the NSIS round trip, with a repair (/fa) beside the second
# installation of a version, each checked against what the installed
# launch-host.exe start --json says. Every installation must leave a record
# unlike the one before it; the removal takes the files and the product's
# key, and a removal for all users leaves the users' stores.
set -euo pipefail
installers=$1 wine=$2 arch=$3
fail() { echo "msi_round_trip: $*" >&2; exit 1; }
source "$(dirname "$0")/demo_prefix.sh"

windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# msi ACTION VERSION [SCOPE [PROPERTY=VALUE...]]: msiexec ACTION (/i, /x)
# on the package of SCOPE ("" or machine), silently; it must succeed.
msi() {
    local action=$1 package=$installers/kestrin-demo-$2-$arch${3:+-$3}.msi
    shift 3 2>/dev/null || shift $#
    [[ -f $package ]] || fail "no $package"
    run msiexec "$action" "$(windows_path "$package")" /qn "$@"
    [[ $status == 0 ]] || fail "msiexec $action $(basename "$package") $* exited with $status"
}
# repair VERSION SCOPE: what msiexec /fa does, as the properties that it
# sets: wine's msiexec takes /f for no package (it passes the path on as a
# product code, and has no repair by product code).
repair() {
    msi /i "$1" "$2" REINSTALL=ALL REINSTALLMODE=amus
}

row_width=44
source "$(dirname "$0")/start_rows.sh"
# recorded KEY: the installation just made left a record under KEY, and not
# the one before it. Records are kept, so that every pair is compared.
records=()
recorded() {
    local now earlier
    now=$(value "$1" DateTime)
    [[ -n $now ]] || fail "$what: no DateTime under $1"
    for earlier in "${records[@]}"; do
        [[ $now != "$earlier" ]] || fail "$what: the record $now is an earlier installation's"
    done
    records+=("$now")
}

# life SCOPE KEY FOLDER: the rows for one scope ("" or machine).
life() {
    local scope=$1 key=$2 unix=$3
    host=$unix/launch-host.exe
    records=()
    what="msiexec /i 1.4.2"; msi /i 1.4.2 "$scope"; recorded "$key"
    # The package's files are the build's stripped copies, the C interface's
    # DLL and the run-time among them, and nothing else.
    local file
    for file in "$installers"/stage/*; do
        cmp -s "$file" "$unix/${file##*/}" || fail "${file##*/} is not installed as staged in $unix"
    done
    [[ $(ls "$unix") == "$(ls "$installers/stage")" ]] || fail "$unix holds: $(ls "$unix")"
    # The machine's record is in the 64-bit view only, where every
    # launch-host.exe reads it, whatever the package's bitness.
    if [[ $scope == machine ]] &&
        "$wine" reg query "$machine_store" /v DateTime /reg:32 >/dev/null 2>&1; then
        fail "the record is in the registry's 32-bit view too"
    fi
    start A 1.4.2 "$(json JustInstalled JustInstalled true true)"
    what="again"; start A 1.4.2 "$(json UsualLaunch UsualLaunch false false 1.4.2 1.4.2)"
    what="another application"; start B 1.4.2 "$(json UsualLaunch JustInstalled false true 1.4.2)"
    # Two installations in a row: each leaves a record of its own, and the
    # start after them is told of a reinstallation.
    what="msiexec /i 1.4.2 again, twice"
    msi /i 1.4.2 "$scope"; recorded "$key"
    msi /i 1.4.2 "$scope"; recorded "$key"
    start A 1.4.2 "$(json Reinstalled Reinstalled false false 1.4.2 1.4.2)"
    what="a repair of 1.4.2 (/fa's REINSTALL*)"; repair 1.4.2 "$scope"; recorded "$key"
    start A 1.4.2 "$(json Reinstalled Reinstalled false false 1.4.2 1.4.2)"
    what="msiexec /i 1.5.0 (a major upgrade)"; msi /i 1.5.0 "$scope"; recorded "$key"
    start A 1.5.0 "$(json Updated Updated true true 1.4.2 1.4.2)"
    what="again"; start A 1.5.0 "$(json UsualLaunch UsualLaunch false false 1.5.0 1.5.0)"
    [[ $(value "$key" DateTime) == "${records[-1]}" ]] || fail "a start changed the record"
    ! key_exists "$key.upgrading" || fail "the update left $key.upgrading"
}

# For the current user, the record lives in the user's own store, which the
# removal takes: installing again is a first installation.
life "" "$store" "$unix_folder"
what="msiexec /x 1.5.0, msiexec /i 1.4.2"; msi /x 1.5.0 ""; msi /i 1.4.2 ""; recorded "$store"
start A 1.4.2 "$(json JustInstalled JustInstalled true true)"
msi /x 1.4.2 ""
! key_exists "$store" || fail "the removal left $store"
[[ ! -e $unix_folder ]] || fail "the removal left $folder: $(ls "$unix_folder")"
printf '%-44s %s\n' "msiexec /x 1.4.2" "$store and $folder are gone"

# For all users: the machine's record, in HKLM's 64-bit view, answers the
# user's store, which launch-host.exe of the machine's installation keeps.
source=machine
life machine "$machine_store" "$unix_machine_folder"
msi /x 1.5.0 machine
! key_exists "$machine_store" || fail "the removal left $machine_store"
[[ ! -e $unix_machine_folder ]] || fail "the removal left $machine_folder: $(ls "$unix_machine_folder")"
key_exists "$store" || fail "the removal for all users took the user's store $store"
printf '%-44s %s\n' "msiexec /x 1.5.0 for all users" "$machine_store and $machine_folder are gone, $store kept"
echo "msi_round_trip: passed"
