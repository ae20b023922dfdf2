#!/usr/bin/env bash
# rpm_scriptlets.sh PACKAGES: kestrin-demo's %post and %postun, as the RPM
# package in PACKAGES ships them, run as rpm runs them, one table row each,
# from a shell that hands on a DPKG_ROOT and a KESTRIN_MACHINE_RECORDS of
# its own. rpm sets neither, so neither may move the records folder: the
# scriptlets give launch-host /var/lib/kestrin, and the last removal takes
# the record there, never one in the folders the variables name. The rows
# run in a private mount namespace whose /var/lib is an empty tmpfs, so the
# machine's own record stays as it was; launch-host is a stand-in that
# writes down how it was run.
set -euo pipefail
packages=$(cd "$1" && pwd)
fail() { echo "rpm_scriptlets: $*" >&2; exit 1; }
if [[ $(id -u) -ne 0 ]]; then
    echo "rpm_scriptlets: skipped: the private /var/lib needs root"
    exit 77
fi
for tool in rpm unshare mount find; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done
if [[ -z ${RPM_SCRIPTLETS_INSIDE:-} ]]; then
    RPM_SCRIPTLETS_INSIDE=1 exec unshare --mount --propagation private "$0" "$@"
fi
mount -t tmpfs tmpfs /var/lib

demos=("$packages"/kestrin-demo-1.4.2-*.noarch.rpm)
[[ -f ${demos[0]} ]] || fail "no kestrin-demo package in $packages"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rpm -qp --queryformat '%{POSTIN}' "${demos[0]}" >"$work/post"
rpm -qp --queryformat '%{POSTUN}' "${demos[0]}" >"$work/postun"
mkdir "$work/bin"
cat >"$work/bin/launch-host" <<'STAND_IN'
#!/bin/sh
# Writes down the records folder it was given, or "unset", and its arguments.
echo "${KESTRIN_MACHINE_RECORDS-unset} $*" >>"$CALLS"
STAND_IN
chmod 0755 "$work/bin/launch-host"

records=/var/lib/kestrin staged=$work/root/var/lib/kestrin user=$work/user
# Each row starts from the product's record in the machine's folder, in the
# root that DPKG_ROOT names and in the user's folder.
prepare() {
    rm -rf "$records" "$work/root" "$user"
    for folder in "$records" "$staged" "$user/records"; do
        mkdir -p "$folder/Demo"
        echo 2026-01-01T00:00:00Z >"$folder/Demo/DateTime"
    done
    : >"$work/calls"
}
holds() {
    if [[ -d $1 ]]; then
        find "$1" -mindepth 1 ! -type d -printf '%P=%s ' | tr ' ' '\n' | LC_ALL=C sort | xargs
    else
        echo gone
    fi
}

failures=0 rows=0
# row SCRIPTLET ARGUMENT DPKG_ROOT CALL LEFT: DPKG_ROOT is "root" (a staged
# root that holds a record), "relative", "empty" or "unset"; CALL is the
# folder launch-host must be given, or "-"; LEFT is what /var/lib/kestrin
# must hold after, or "gone". The staged root and the user's folder must
# hold what they held.
row() {
    local scriptlet=$1 argument=$2 dpkg_root=$3 call=$4 left=$5
    local environment=(env -u DPKG_ROOT CALLS="$work/calls" PATH="$work/bin:/usr/bin:/bin"
        KESTRIN_MACHINE_RECORDS="$user/records")
    case $dpkg_root in
        root) environment+=(DPKG_ROOT="$work/root") ;;
        relative) environment+=(DPKG_ROOT=root) ;;
        empty) environment+=(DPKG_ROOT=) ;;
        unset) ;;
    esac
    prepare
    local staged_before user_before got=0 why=''
    staged_before=$(holds "$staged") user_before=$(holds "$user")
    (cd "$work" && "${environment[@]}" /bin/sh -e "$work/$scriptlet" "$argument") \
        >"$work/out" 2>&1 || got=$?
    local expected_calls=
    [[ $call == - ]] || expected_calls="$call install --machine --product Demo"
    if [[ $got -ne 0 ]]; then
        why="exit status $got: $(tr '\n' ' ' <"$work/out")"
    elif [[ $(cat "$work/calls") != "$expected_calls" ]]; then
        why="launch-host was run as [$(cat "$work/calls")], not [$expected_calls]"
    elif [[ $(holds "$records") != "$left" ]]; then
        why="$records holds [$(holds "$records")], not [$left]"
    elif [[ $(holds "$staged") != "$staged_before" ]]; then
        why="the staged root's folder holds [$(holds "$staged")], not [$staged_before]"
    elif [[ $(holds "$user") != "$user_before" ]]; then
        why="the user's folder holds [$(holds "$user")], not [$user_before]"
    fi
    rows=$((rows + 1))
    printf '%-7s %-2s %-9s %s\n' "$scriptlet" "$argument" "$dpkg_root" "${why:-pass}"
    [[ -z $why ]] || failures=$((failures + 1))
}

record='Demo/DateTime=21'
printf '%-7s %-2s %-9s %s\n' script \$1 DPKG_ROOT result
for dpkg_root in root relative empty unset; do
    # Every installation, the first (1) and an update (2), is recorded in
    # the machine's folder.
    row post 1 "$dpkg_root" "$records" "$record"
    row post 2 "$dpkg_root" "$records" "$record"
    # An update's removal keeps the record; the last removal takes it.
    row postun 1 "$dpkg_root" - "$record"
    row postun 0 "$dpkg_root" - gone
done

[[ $failures -eq 0 ]] || fail "$failures of $rows rows failed"
echo "rpm_scriptlets: $rows rows passed"
