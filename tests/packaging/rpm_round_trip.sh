#!/usr/bin/env bash
# rpm_round_trip.sh PACKAGES: the demo product's life as RPM packages (from
# scripts/package-rpm, in the folder PACKAGES), installed by rpm with a
# package database of its own, in a private mount namespace where /usr and
# /var/lib are overlays on the machine's: the scriptlets write the
# machine's record where every user looks for it, and nothing reaches the
# real folders. After each step an unprivileged user (uid 65534, a store of
# its own) starts the product, and the launch types it is told must be the
# step's. The machine's own RPM database, /usr and installation record must
# be as they were.
set -euo pipefail
shopt -s extglob
packages=$(cd "$1" && pwd)
fail() { echo "rpm_round_trip: $*" >&2; exit 1; }
# Root mounts the overlays, rpm gives the files to root, setpriv becomes
# the user.
if [[ $(id -u) -ne 0 ]]; then
    echo "rpm_round_trip: skipped: it needs root"
    exit 77
fi
for tool in rpm rpmbuild unshare setpriv python3 pkg-config; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done
one_package() {
    # $1 is a pattern, expanded here.
    # shellcheck disable=SC2206
    local found=("$packages"/$1)
    [[ ${#found[@]} -eq 1 && -f ${found[0]} ]] || fail "not one package $1 in $packages"
    echo "${found[0]}"
}
runtime=$(one_package "liblaunchtypeprocessor+([0-9])-*.rpm")
development=$(one_package "liblaunchtypeprocessor-devel-*.rpm")
host=$(one_package "launch-host-*.rpm")
demo_old=$(one_package "kestrin-demo-1.4.2-*.noarch.rpm")
demo_new=$(one_package "kestrin-demo-1.5.0-*.noarch.rpm")

# What the test must leave as it found it, looked at from outside the
# namespace.
machine_state() {
    if [[ -e /var/lib/kestrin/Demo ]]; then
        find /var/lib/kestrin/Demo -printf '%p %m %u %s %T@\n' | LC_ALL=C sort
    else
        echo "no record"
    fi
    find /var/lib/rpm -printf '%p %s %T@\n' 2>/dev/null | LC_ALL=C sort
    ls -la /usr/bin/kestrin-demo /usr/bin/launch-host 2>&1 || true
}

if [[ -z ${RPM_ROUND_TRIP_INSIDE:-} ]]; then
    before=$(machine_state)
    status=0
    RPM_ROUND_TRIP_INSIDE=1 unshare --mount --propagation private "$0" "$@" || status=$?
    [[ $(machine_state) == "$before" ]] ||
        fail "the machine's record, RPM database or /usr changed: $(diff <(echo "$before") <(machine_state))"
    [[ $status -eq 0 ]] || exit "$status"
    echo "rpm_round_trip: the machine's RPM database, /usr and record are as they were"
    exit 0
fi

# Inside the namespace: /usr and /var/lib take their changes in overlays.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
for folder in usr var/lib; do
    name=${folder//\//-}
    mkdir -p "$work/$name-upper" "$work/$name-work"
    mount -t overlay overlay -o "lowerdir=/$folder,upperdir=$work/$name-upper,workdir=$work/$name-work" \
        "/$folder"
done
db=$work/rpmdb store=$work/store
mkdir -p "$db" "$store"
chown 65534:65534 "$store"
chmod 0700 "$store"
record=/var/lib/kestrin/Demo/DateTime
neighbour=/var/lib/kestrin/Other/DateTime
# No record from elsewhere: this is a machine on which the product was never
# installed.
rm -rf /var/lib/kestrin/Demo

# What the packages need from the system is this machine's, which no RPM
# database lists: a stand-in package provides it, at the versions that the
# machine has, so that rpm checks the packages' own requirements of each
# other for real.
ours=$(rpm -qp --provides "$runtime" "$development" "$host" "$demo_old" | sed 's/ .*//')
needed=$(rpm -qp --requires "$runtime" "$development" "$host" "$demo_old" | sed 's/ .*//' |
    grep -v '^rpmlib(' | LC_ALL=C sort -u)
provides=
for name in $needed; do
    grep -qxF "$name" <<<"$ours" && continue
    case "$name" in
        pkgconfig\(*\))
            module=${name#pkgconfig(}
            module=${module%)}
            version=$(pkg-config --modversion "$module") || fail "$name: no $module on this machine"
            provides+="Provides: $name = $version"$'\n'
            ;;
        /*)
            [[ -e $name ]] || fail "$name, which the packages need, is not on this machine"
            provides+="Provides: $name"$'\n'
            ;;
        *) provides+="Provides: $name"$'\n' ;;
    esac
done
mkdir -p "$work/system/SPECS"
cat >"$work/system/SPECS/system.spec" <<SPEC
Name: this-machine
Version: 1
Release: 1
Summary: What this machine provides
License: MIT
BuildArch: noarch
$provides
%description
The libraries and programs of the machine that runs the round trip.
%files
SPEC
rpmbuild --quiet -bb --define "_topdir $work/system" "$work/system/SPECS/system.spec" >/dev/null 2>&1 ||
    fail "the stand-in package could not be built"
system=$(echo "$work"/system/RPMS/noarch/this-machine-*.rpm)

: >"$work/rpm.out"
in_db() {
    rpm --dbpath "$db" "$@" >>"$work/rpm.out" 2>&1 || { cat "$work/rpm.out" >&2; fail "rpm $*"; }
}

start() {
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        env -i PATH=/usr/bin:/bin HOME=/nonexistent LC_ALL=C.UTF-8 \
        /usr/bin/kestrin-demo --store "$store" --json 2>"$work/start.err"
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
print(values[0], values[1], json.dumps(values[2]), json.dumps(values[3]))
'
}

failures=0 steps=0
printf '%-4s %-40s %-14s %-14s %s\n' step action product application result
printf '%-4s %-40s %-14s %-14s %s\n' ---- ---------------------------------------- \
    -------------- -------------- ------
row() {
    printf '%-4s %-40s %-14s %-14s %s\n' "$1" "$2" "$3" "$4" "$5"
    steps=$((steps + 1))
    [[ $5 == pass ]] || failures=$((failures + 1))
}
verdict() { if [[ -n $1 ]]; then echo "FAIL: $1"; else echo pass; fi; }
# installed STEP ACTION: the record is root's, and new.
last_record=
installed() {
    local why= owners now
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
    local answer types verdict=pass
    if ! answer=$(start); then
        row "$1" "$2" - - "FAIL: $(cat "$work/start.err")"
        return
    fi
    if ! types=$(launch_types <<<"$answer" 2>&1); then
        row "$1" "$2" - - "FAIL: $types"
        return
    fi
    read -r product application first_product first_application <<<"$types"
    [[ "$product $application $first_product $first_application" == "$3 $4 $5 $6" ]] ||
        verdict="FAIL: expected $3 $4 $5 $6, got $answer"
    row "$1" "$2" "$product" "$application" "$verdict"
}

in_db -i "$system"
in_db -i "$runtime" "$development" "$host"
in_db -i "$demo_old"
installed 1 "rpm -i kestrin-demo 1.4.2" &&
    step 1 "rpm -i kestrin-demo 1.4.2" JustInstalled JustInstalled true true
step 2 "start again" UsualLaunch UsualLaunch false false
in_db -i --replacepkgs "$demo_old"
installed 3 "rpm -i --replacepkgs kestrin-demo 1.4.2" &&
    step 3 "rpm -i --replacepkgs kestrin-demo 1.4.2" Reinstalled Reinstalled false false
# The old package's %postun runs after the new one's %post: the record
# must be the new one's still.
in_db -U "$demo_new"
installed 4 "rpm -U kestrin-demo 1.5.0" &&
    step 4 "rpm -U kestrin-demo 1.5.0" Updated Updated true true
in_db --reinstall "$demo_new"
installed 5 "rpm --reinstall kestrin-demo 1.5.0" &&
    step 5 "rpm --reinstall kestrin-demo 1.5.0" Reinstalled Reinstalled false false

# The removal takes the record and its folder, and leaves another product's
# record, and so the folder of records, as they were.
mkdir -p -m 0755 "${neighbour%/*}"
echo 2026-01-01T00:00:00Z >"$neighbour"
neighbour_before=$(stat -c '%u %a %s %Y' "$neighbour")
in_db -e kestrin-demo
why=
if [[ -e /usr/bin/kestrin-demo ]]; then
    why="/usr/bin/kestrin-demo is still there"
elif rpm --dbpath "$db" -q kestrin-demo >/dev/null 2>&1; then
    why="the database still has kestrin-demo installed"
elif [[ -e ${record%/*} ]]; then
    why="${record%/*} is still there: $(find "${record%/*}" -mindepth 1 -printf "%P ")"
elif [[ $(stat -c '%u %a %s %Y' "$neighbour" 2>&1) != "$neighbour_before" ]]; then
    why="another product's record changed"
fi
row 6 "rpm -e kestrin-demo" - - "$(verdict "$why")"
# The user's store, which no package touches, remembers 1.5.0: installing
# it again is a reinstallation.
last_record=
in_db -i "$demo_new"
installed 7 "rpm -i kestrin-demo 1.5.0 after it" &&
    step 7 "rpm -i kestrin-demo 1.5.0 after it" Reinstalled Reinstalled false false
in_db -e kestrin-demo launch-host liblaunchtypeprocessor-devel "$(rpm -qp --qf '%{NAME}' "$runtime")"
[[ ! -e /usr/bin/launch-host ]] || { row 8 "rpm -e the rest" - - "FAIL: launch-host is left"; }

if [[ $failures -ne 0 ]]; then
    echo "--- rpm's output" >&2
    cat "$work/rpm.out" >&2
    fail "$failures failures"
fi
echo "rpm_round_trip: $steps steps passed"
