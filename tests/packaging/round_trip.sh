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

# The libraries that the packages need from the system are this machine's:
# its package database says which versions it has, and the root's records
# them as installed (without files, which the machine has) so that dpkg
# checks the packages' own dependencies on each other for real. Each root
# gets a copy of these records and of their empty file lists.
: >"$work/status.system"
: >"$work/lists.system"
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
        "$instance" | sed '/^Multi-Arch: $/d' >>"$work/status.system"
    list=$name
    [[ $(dpkg-query -W -f='${Multi-Arch}' "$instance") == same ]] &&
        list=$name:$(dpkg-query -W -f='${Architecture}' "$instance")
    echo "$list" >>"$work/lists.system"
done

# The user's own folder, which the shell that runs dpkg names in
# KESTRIN_MACHINE_RECORDS; nothing may be written there.
user_folder() {
    find "$root/home/user" -printf '%p %m %u %s %T@\n' | LC_ALL=C sort
}

# new_root SCRIPTS: a root of its own for maintainer scripts run SCRIPTS
# (chrootless or chrooted), with the user's store and folder; it sets root,
# admin, record, store, inherited and neighbour.
new_root() {
    scripts=$1
    root=$work/$scripts/root
    admin=$root/var/lib/dpkg
    record=$root/var/lib/kestrin/Demo/DateTime
    neighbour=$root/var/lib/kestrin/Other/DateTime
    store=$work/$scripts/store
    mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$root/var/log" "$store" \
        "$root/home/user"
    chmod 0755 "$work/$scripts"
    cp "$work/status.system" "$admin/status"
    while read -r list; do
        : >"$admin/info/$list.list"
    done <"$work/lists.system"
    chown 65534:65534 "$store" "$root/home/user"
    chmod 0700 "$store" "$root/home/user"
    # The path at which the scripts would see the user's folder.
    inherited=/home/user/records
    [[ $scripts == chrooted ]] || inherited=$root$inherited
    : >"$work/dpkg.out"
    last_record=
}

# Chrootless maintainer scripts use the running system's tools; this system
# must not get launch-host installed, so the root's own /usr/bin stands in
# for it, first on PATH. Its launch-host finds its libraries in the root
# through its $ORIGIN run path, and the rest on the machine. Chrooted ones
# run what the root holds.
in_root() {
    local chrootless=(--force-script-chrootless)
    [[ $scripts == chrooted ]] && chrootless=()
    KESTRIN_MACHINE_RECORDS=$inherited PATH="$root/usr/bin:/usr/sbin:/usr/bin:/sbin:/bin" \
        dpkg --root="$root" --admindir="$admin" --log="$root/var/log/dpkg.log" \
        "${chrootless[@]}" --force-not-root "$@" >>"$work/dpkg.out" 2>&1 ||
        { cat "$work/dpkg.out" >&2; fail "dpkg $* ($scripts)"; }
}

# A chrooted script finds only what the root holds: the root gets copies of
# the shell and the programs that the scripts run, with the machine's
# libraries that they and launch-host load, at the machine's paths (through
# the root's own links for a merged /usr), and a /dev/null.
furnish_root() {
    local top programs=() files
    for top in /bin /sbin /lib /lib32 /lib64 /libx32; do
        [[ -L $top ]] || continue
        mkdir -p "$root/$(readlink "$top")"
        ln -s "$(readlink "$top")" "$root$top"
    done
    for top in sh rm rmdir; do
        programs+=("$(command -v "$top")")
    done
    # ldd names each library as "name => path (address)", and the loader as
    # "path (address)"; the root's own libraries are in place already.
    files=$(printf '%s\n' "${programs[@]}"
        ldd "${programs[@]}" "$root/usr/bin/launch-host" |
            sed -n -e 's/^.* => \(\/[^ ]*\) (.*$/\1/p' -e 's/^[[:space:]]*\(\/[^ ]*\) (.*$/\1/p')
    while read -r file; do
        [[ $file == "$root"/* ]] && continue
        mkdir -p "$root${file%/*}"
        cp -L "$file" "$root$file"
    done < <(LC_ALL=C sort -u <<<"$files")
    mkdir -p "$root/dev"
    mknod -m 0666 "$root/dev/null" c 1 3
    [[ -c $root/dev/null ]] || fail "no /dev/null in the chrooted root"
}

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

failures=0 steps=0
printf '%-10s %-4s %-34s %-14s %-14s %s\n' scripts step action product application result
printf '%-10s %-4s %-34s %-14s %-14s %s\n' ---------- ---- ---------------------------------- \
    -------------- -------------- ------
row() {
    local step=$1 action=$2 product=$3 application=$4 verdict=$5
    printf '%-10s %-4s %-34s %-14s %-14s %s\n' "$scripts" "$step" "$action" "$product" \
        "$application" "$verdict"
    steps=$((steps + 1))
    [[ $verdict == pass ]] || failures=$((failures + 1))
}
# Why the user's folder is not as it was, if it is not.
user_folder_changed() {
    [[ $(user_folder) == "$user_before" ]] ||
        echo "the user's folder changed; it holds: $(find "$root/home/user" -mindepth 1 -printf '%P ')"
}
# The record is root's alone, and each installation writes a new one.
last_record=
installed() {
    local why owners now
    why=$(user_folder_changed)
    if [[ -n $why ]]; then
        :
    elif [[ ! -f $record ]]; then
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
verdict() { if [[ -n $1 ]]; then echo "FAIL: $1"; else echo pass; fi; }
# Why the package's files or its place in the root's database are not gone,
# if they are not; the record's fate is the caller's to check.
gone() {
    if [[ -e $root/usr/bin/kestrin-demo ]]; then
        echo "/usr/bin/kestrin-demo is still there"
    elif dpkg-query --admindir="$admin" -W -f='${Status}' kestrin-demo 2>/dev/null |
        grep -q 'ok installed'; then
        echo "the root's database still has kestrin-demo installed"
    fi
}

# life SCRIPTS: the product installed, reinstalled, updated, removed,
# installed again and purged, with the maintainer scripts run SCRIPTS.
life() {
    local why neighbour_before failed=$failures
    new_root "$1"
    in_root -i "$runtime" "$host"
    [[ $scripts == chrooted ]] && furnish_root
    user_before=$(user_folder)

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

    # A removal keeps the record, as it keeps configuration.
    in_root -r kestrin-demo
    why=$(gone)
    [[ -n $why ]] || why=$(user_folder_changed)
    [[ -n $why || $(cat "$record" 2>/dev/null) == "$last_record" ]] ||
        why="the record is not the last installation's: $(cat "$record" 2>&1)"
    row 5 "dpkg -r kestrin-demo" - - "$(verdict "$why")"
    in_root -i "$demo_new"
    installed 6 "dpkg -i kestrin-demo 1.5.0 again" &&
        step 6 "dpkg -i kestrin-demo 1.5.0 again" Reinstalled Reinstalled false false

    # A purge takes the record and its folder, and leaves another product's
    # record, and so the folder of records, as they were.
    [[ -d ${neighbour%/*/*} ]] || mkdir -m 0755 "${neighbour%/*/*}"
    mkdir -m 0755 "${neighbour%/*}"
    echo 2026-01-01T00:00:00Z >"$neighbour"
    neighbour_before=$(stat -c '%u %a %s %Y' "$neighbour")
    in_root -P kestrin-demo
    why=$(gone)
    [[ -n $why ]] || why=$(user_folder_changed)
    if [[ -n $why ]]; then
        :
    elif [[ -e ${record%/*} ]]; then
        why="${record%/*} is still there: $(find "${record%/*}" -mindepth 1 -printf "%P ")"
    elif [[ $(stat -c '%u %a %s %Y' "$neighbour" 2>&1) != "$neighbour_before" ]]; then
        why="another product's record changed: $(stat -c '%u %a %s %Y' "$neighbour" 2>&1)"
    fi
    row 7 "dpkg -P kestrin-demo" - - "$(verdict "$why")"
    if [[ $failures -ne $failed ]]; then
        echo "--- dpkg's output, maintainer scripts $scripts" >&2
        cat "$work/dpkg.out" >&2
    fi
}

life chrootless
life chrooted

cmp -s /var/lib/dpkg/status "$work/status.before" || {
    echo "round_trip: the machine's /var/lib/dpkg/status changed" >&2
    failures=$((failures + 1))
}
[[ $(machine_record) == "$record_before" ]] || {
    echo "round_trip: the machine's own /var/lib/kestrin/Demo changed" >&2
    failures=$((failures + 1))
}
[[ $failures -eq 0 ]] || fail "$failures failures"
echo "round_trip: $steps steps passed; the machine's package database is as it was"
