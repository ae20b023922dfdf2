#!/usr/bin/env bash
# The demo product's installers and uninstallers while the product runs,
# under wine ($2) on a fresh wine prefix, for the current user and for all
# users: with launch-host.exe and the C interface's DLL of the installation
# in use (by HOLD, $3), a reinstallation, an update and an uninstallation run
# silently each fail with exit code 2 and leave the files, the installation
# time and the registration as they were; once the product has ended, the
# same programs succeed.
set -euo pipefail
installers=$1 wine=$2 hold=$3
fail() { echo "files_in_use: $*" >&2; exit 1; }
source "$(dirname "$0")/demo_prefix.sh"
ready=$work/ready release=$work/release

# hold FOLDER: the installation there runs until release.
hold() {
    rm -f "$ready" "$release"
    "$wine" "$hold" "$1" "$store" "$("$wine" winepath -w "$ready" 2>/dev/null | tr -d '\r')" \
        "$("$wine" winepath -w "$release" 2>/dev/null | tr -d '\r')" \
        >"$work/held.out" 2>"$work/held.err" &
    holder=$!
    local _
    for _ in $(seq 600); do
        [[ -e $ready ]] && return
        kill -0 "$holder" 2>/dev/null || break
        sleep 0.1
    done
    fail "the product did not come to run from $1: $(cat "$work/held.err")"
}
# release: the product ends, after one start of launch-host.exe that waited
# for the product's turn all along and must have succeeded.
release() {
    touch "$release"
    local code=0
    wait "$holder" || code=$?
    wineserver -w
    [[ $code == 0 && $(tr -d '\r' <"$work/held.out") == '{"product":'* ]] ||
        fail "the held launch-host.exe exited with $code: $(cat "$work/held.out" "$work/held.err")"
}
# state FOLDER STORE REGISTRATION: the installation's files, its time and
# its registration.
state() {
    (cd "$(unix_path "$1")" && md5sum -- *) || echo "no $1"
    echo "DateTime $(value "$2" DateTime)"
    registry query "$3" 2>/dev/null | tr -d '\r' || true
}
# attempt PROGRAM ARGUMENT...: sets `status`, as run does, but without
# waiting for every program of the prefix, the product among them.
attempt() {
    status=0
    "$wine" "$@" >/dev/null 2>&1 || status=$?
}
# hold_installation FOLDER STORE REGISTRATION: runs the product installed in
# FOLDER and keeps what the installation is now, for `refused` to compare.
hold_installation() {
    where=("$@")
    hold "$1"
    before=$(state "${where[@]}")
    [[ $before == *launch-host.exe*'DateTime 2'*DisplayVersion*1.4.2* ]] || fail "no installation to hold: $before"
}
# refused WHAT COMMAND...: run while the product runs, the command (attempt
# or uninstall_in_place) fails with 2 and changes nothing.
refused() {
    local what=$1
    shift
    "$@"
    [[ $status == 2 ]] || fail "$what while the product runs exited with $status"
    [[ $(state "${where[@]}") == "$before" ]] ||
        fail "$what while the product runs changed the installation: $(diff <(echo "$before") <(state "${where[@]}"))"
    printf '%-62s exit %s, nothing changed\n' "$what while the product runs:" "$status"
}

# For the current user.
setup 1.4.2
hold_installation "$folder" "$store" "$user_registration"
refused "the 1.4.2 installer again" attempt "$installers/kestrin-demo-1.4.2-setup.exe" /S
refused "the 1.5.0 installer" attempt "$installers/kestrin-demo-1.5.0-setup.exe" /S
refused "the uninstaller" uninstall_in_place "$folder"
release
first=$(value "$store" DateTime)
setup 1.4.2
again=$(value "$store" DateTime)
[[ -n $again && $again != "$first" ]] || fail "the reinstallation after the product ended left DateTime at '$again'"
setup 1.5.0
[[ $(value "$user_registration" DisplayVersion) == 1.5.0 ]] || fail "the update after the product ended is not registered"
# The same uninstaller in place, which can remove all but itself.
uninstall_in_place "$folder"
[[ $status == 0 ]] || fail "the uninstaller after the product ended exited with $status"
for file in "$unix_folder"/*; do
    [[ ! -e $file || $file == */uninstall.exe ]] || fail "the uninstaller after the product ended left $file"
done
! key_exists "$store" || fail "the uninstaller after the product ended left $store"
! key_exists "$user_registration" || fail "the uninstaller after the product ended left its registration"
echo "files_in_use: for the current user, once the product ended: reinstalled, updated, uninstalled"

# For all users.
machine_setup 1.4.2
hold_installation "$machine_folder" "$machine_store" "$machine_registration"
refused "the 1.5.0 installer for all users" attempt "$installers/kestrin-demo-1.5.0-machine-setup.exe" /S
refused "the uninstaller for all users" uninstall_in_place "$machine_folder"
release
machine_setup 1.5.0
[[ $(value "$machine_registration" DisplayVersion) == 1.5.0 ]] || fail "the update for all users after the product ended is not registered"
uninstall "$machine_folder"
[[ ! -e $unix_machine_folder ]] || fail "the uninstaller for all users after the product ended left $machine_folder"
! key_exists "$machine_store" || fail "the uninstaller for all users left $machine_store"
echo "files_in_use: for all users, once the product ended: updated, uninstalled"
