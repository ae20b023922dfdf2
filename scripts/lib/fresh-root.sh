# scripts/test --fresh: the README's Quick start as a new user meets it, on
# a machine where nothing has been installed.
#
# mmdebstrap makes a minimal root of this machine's Debian release (essential
# packages and apt, no recommends) from this machine's own apt sources and
# the settings by which its apt reaches them; the certificates that this
# machine trusts beside the system's (/usr/local/share/ca-certificates, which
# a network that inspects its traffic needs) go with them, to be taken in
# when the root's scripts install ca-certificates. A clean clone of the last
# commit goes into /root/kestrin there, and as root, in a private mount and
# process namespace with /proc, /dev, /sys and a private /tmp mounted and
# nothing of this machine's installed packages, it runs the two commands:
# scripts/demo, then scripts/test, and then docs/installing.md's install
# steps, which put the library into the root's /usr/local. Each installs
# what it needs inside the root; each one's time, the packages it installed
# and what crossed the network while it ran are reported at the end.
#
# The root is made for the run in /var/tmp and removed after it, on success
# or failure: its mounts die with the namespace, and nothing else of it is
# outside that folder. Only the .deb files that apt fetched are kept, in
# FRESH_ROOT_CACHE, and given to the next root's apt: a package cache saves
# the downloads, never an install.

FRESH_ROOT_CACHE=${FRESH_ROOT_CACHE:-/var/cache/kestrin/fresh-root}
FRESH_ROOT_PACKAGES=(mmdebstrap git)

fresh_root_test() {
    if [[ $(id -u) -ne 0 ]]; then
        echo "scripts/test --fresh: as root only: it makes a Debian root and runs the tests inside it" >&2
        return 1
    fi
    require_packages "${FRESH_ROOT_PACKAGES[@]}"
    local commit
    commit=$(git rev-parse --verify HEAD) || {
        echo "scripts/test --fresh: tests a commit, and this is no git work tree" >&2
        return 1
    }
    if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
        echo "scripts/test --fresh: tests commit $commit; the changes not committed are not in it" >&2
    fi

    fresh_root_sweep
    local work running
    work=$(mktemp -d /var/tmp/kestrin-fresh.XXXXXX)
    # shellcheck disable=SC2064 # the folder is fixed now
    trap "fresh_root_remove '$work'" EXIT
    # Held while this run lives, so that a later run may tell its folder
    # from one that a killed run left behind.
    exec {running}>"$work/.running"
    flock "$running"
    git clone -q --no-hardlinks "$PWD" "$work/kestrin"
    git -C "$work/kestrin" checkout -q --detach "$commit"
    rm -rf "$work/kestrin/.git/hooks"

    # In the background, so that a signal to this script is acted on at
    # once: the namespace's first process, and with it every other one in
    # it, is killed, and its mounts go with them.
    local status=0 inside
    unshare --mount --pid --fork --kill-child --propagation private -- \
        bash -c 'source "$1"; fresh_root_inside "$2"' fresh-root \
        "$PWD/scripts/lib/fresh-root.sh" "$work" {running}>&- &
    inside=$!
    # shellcheck disable=SC2064 # the process is fixed now
    trap "kill -KILL $inside 2>/dev/null; wait $inside || true; exit 130" INT TERM
    wait "$inside" || status=$?
    trap - INT TERM
    if [[ -f $work/report ]]; then
        echo "fresh root: in all"
        sed 's/^fresh root: /  /' "$work/report"
    fi
    if [[ $status -ne 0 ]]; then
        echo "scripts/test --fresh: failed ($status) in a fresh root" >&2
    else
        echo "scripts/test --fresh: scripts/demo and scripts/test passed in a fresh root"
    fi
    return "$status"
}

# fresh_root_inside WORK: in the namespace, the root in WORK/root is made,
# the clone WORK/kestrin moved into it, and the two commands run there.
fresh_root_inside() {
    set -euo pipefail
    local work=$1 root=$1/root
    local suite
    suite=$(. /etc/os-release; echo "$VERSION_CODENAME")
    local began=$SECONDS received
    received=$(fresh_root_received)
    fresh_root_make "$suite" "$root"
    printf 'fresh root: the minimal root (%d packages) took %d s; %d MB came over the network\n' \
        "$(chroot "$root" dpkg-query -W | wc -l)" $((SECONDS - began)) \
        $((($(fresh_root_received) - received) / 1000000)) | tee "$work/report"
    mkdir -p "$root/root"
    mv "$work/kestrin" "$root/root/kestrin"
    fresh_root_mount "$root"
    local status=0
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        ${KESTRIN_JOBS:+KESTRIN_JOBS="$KESTRIN_JOBS"} \
        bash -c 'cd /root/kestrin && source scripts/lib/fresh-root.sh &&
            fresh_root_command scripts/demo && fresh_root_command scripts/test &&
            fresh_root_command fresh_root_documented_install' || status=$?
    cat "$root/root/fresh-root-report" >>"$work/report" 2>/dev/null || true
    fresh_root_cache_out "$root"
    return "$status"
}

# fresh_root_make SUITE ROOT: a minimal root of Debian SUITE in ROOT (which
# must not exist), from this machine's sources with its release's suites
# named SUITE's instead (but the project's own deb-src entry, which a new
# machine does not have), with this machine's apt settings for reaching
# them and the certificates it trusts beside the system's; the cached .deb
# files of SUITE given to its apt.
fresh_root_make() {
    local suite=$1 root=$2 ours sources=() options=() file folder
    ours=$(. /etc/os-release; echo "$VERSION_CODENAME")
    folder=$(mktemp -d)
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ -s $file && $(basename "$file") != kestrin-* ]] || continue
        if [[ $suite == "$ours" ]]; then
            sources+=("$file")
        else
            # bookworm, bookworm-updates, bookworm-security: the word.
            sed -E "/^(Suites:|deb)/s/\\<$ours\\>/$suite/g" "$file" \
                >"$folder/$(basename "$file")"
            sources+=("$folder/$(basename "$file")")
        fi
    done
    for file in /etc/apt/apt.conf.d/*; do
        [[ -f $file ]] && grep -q '^[[:space:]]*Acquire::' "$file" && options+=("--aptopt=$file")
    done
    echo "fresh root: making a $suite root with mmdebstrap from ${sources[*]}"
    local status=0
    mmdebstrap --quiet --variant=apt --mode=root "${options[@]}" "$suite" "$root" \
        "${sources[@]}" || status=$?
    rm -rf "$folder"
    [[ $status -eq 0 ]] || return "$status"
    mkdir -p "$root/usr/local/share/ca-certificates"
    if [[ -d /usr/local/share/ca-certificates ]]; then
        cp -R /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
    fi
    fresh_root_cache_in "$root"
}

# fresh_root_mount ROOT: ROOT made a mount of its own, as a machine's / is
# (a mount namespace made inside it, the RPM round trip's, needs one to make
# private), with /proc, /dev, /sys and a private /tmp. Called in a mount
# namespace of the caller's, with which the mounts go.
fresh_root_mount() {
    local root=$1
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t sysfs sysfs "$root/sys"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
}

# fresh_root_command COMMAND: COMMAND, inside the root, timed, with the
# packages it installed and the bytes received over the network while it
# ran, written to /root/fresh-root-report.
fresh_root_command() {
    local began=$SECONDS received installed status=0 before after
    received=$(fresh_root_received)
    before=$(fresh_root_installed)
    "$@" || status=$?
    after=$(fresh_root_installed)
    received=$(($(fresh_root_received) - received))
    installed=$(comm -13 <(echo "$before") <(echo "$after"))
    local count=0 bytes=0 package version arch deb
    while read -r package version arch; do
        [[ -n $package ]] || continue
        count=$((count + 1))
        deb=/var/cache/apt/archives/${package}_${version//:/%3a}_$arch.deb
        [[ -f $deb ]] && bytes=$((bytes + $(stat -c %s "$deb")))
    done <<<"$installed"
    printf 'fresh root: %s took %d s and installed %d packages (%d MB of .deb files); %d MB came over the network%s\n' \
        "$*" $((SECONDS - began)) "$count" $((bytes / 1000000)) $((received / 1000000)) \
        "$([[ $status -eq 0 ]] || echo "; it failed ($status)")" | tee -a /root/fresh-root-report
    return "$status"
}

# docs/installing.md's install steps, as root needs them (without sudo):
# the block of shell commands under its heading "Installing", each line run
# as written. Then the installed library is what programs find: launch-host
# on the PATH, the C library through the dynamic linker, its pkg-config file
# through pkg-config.
fresh_root_documented_install() {
    local steps step
    steps=$(awk '/^## Installing$/ { section = 1; next }
        section && /^```sh$/ { block = 1; next }
        block && /^```$/ { exit }
        block { print }' docs/installing.md)
    [[ -n $steps ]] || { echo "fresh root: no install steps in docs/installing.md" >&2; return 1; }
    while read -r step; do
        step=${step%%#*}
        step=${step#sudo }
        step=${step%"${step##*[![:space:]]}"}
        echo "+ $step"
        eval "$step" >/dev/null || return 1
    done <<<"$steps"
    launch-host --version || return 1
    ldconfig -p | grep 'libLaunchTypeProcessorC\.so\.1 ' || return 1
    local version
    version=$(pkg-config --modversion kestrin-c) || return 1
    echo "pkg-config: kestrin-c $version"
}

fresh_root_installed() {
    dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Version} ${Architecture}\n' |
        awk '$1 == "ii" { print $2, $3, $4 }' | LC_ALL=C sort
}

# What this network namespace has received, in bytes, all but loopback.
fresh_root_received() {
    awk -F '[: ]+' 'NR > 2 && $2 != "lo" { total += $3 } END { printf "%.0f\n", total }' /proc/net/dev
}

# fresh_root_cache ROOT: the folder of the cached .deb files of ROOT's
# release: FRESH_ROOT_CACHE for this machine's, FRESH_ROOT_CACHE-SUITE for
# another's.
fresh_root_cache() {
    local suite ours
    suite=$(. "$1/etc/os-release"; echo "$VERSION_CODENAME")
    ours=$(. /etc/os-release; echo "$VERSION_CODENAME")
    if [[ $suite == "$ours" ]]; then echo "$FRESH_ROOT_CACHE"; else echo "$FRESH_ROOT_CACHE-$suite"; fi
}

# The .deb files of earlier roots, given to this one's apt: linked where the
# cache shares the root's file system, copied where it does not.
fresh_root_cache_in() {
    local archives=$1/var/cache/apt/archives cache
    cache=$(fresh_root_cache "$1")
    mkdir -p "$cache" "$archives"
    find "$cache" -maxdepth 1 -type f -name '*.deb' -exec cp -l -t "$archives" {} + 2>/dev/null ||
        find "$cache" -maxdepth 1 -type f -name '*.deb' -exec cp -t "$archives" {} +
}

# What this root's apt fetched, kept for the next, one run at a time: the
# .deb files of the packages installed in it, and no others; a cached
# version of one of its packages other than the one installed goes, so that
# an older version goes once a newer one is used. (Roots of one release
# with different packages share the cache: what this one lacks is kept.)
fresh_root_cache_out() {
    local root=$1 keep cache
    cache=$(fresh_root_cache "$root")
    keep=$(chroot "$root" dpkg-query -W -f='${Package}_${Version}_${Architecture}.deb\n' |
        sed 's/:/%3a/g' | LC_ALL=C sort)
    (
        flock 9
        local deb name
        for deb in "$root"/var/cache/apt/archives/*.deb; do
            name=${deb##*/}
            grep -qxF "$name" <<<"$keep" && [[ ! -e $cache/$name ]] &&
                cp "$deb" "$cache/$name"
        done
        for deb in "$cache"/*.deb; do
            name=${deb##*/}
            grep -q "^${name%%_*}_" <<<"$keep" && ! grep -qxF "$name" <<<"$keep" && rm -f "$deb"
        done
    ) 9>>"$cache/.lock" || true
}

# The folders that earlier runs, killed before they could remove their own,
# left behind: those whose run no longer holds their lock.
fresh_root_sweep() {
    local folder
    for folder in /var/tmp/kestrin-fresh.*; do
        [[ -d $folder ]] || continue
        [[ -f $folder/.running ]] || continue
        if flock -n "$folder/.running" true 2>/dev/null; then
            echo "fresh root: removing $folder, left by a run that was killed" >&2
            fresh_root_remove "$folder" || true
        fi
    done
}

# fresh_root_remove WORK: the folder of the run, once nothing is mounted in
# it (the namespace's mounts went with it; a mount seen here would be this
# machine's own, such as its /dev, and is not removed through).
fresh_root_remove() {
    local work=$1
    if findmnt -rn -o TARGET | grep -q "^$work/"; then
        echo "scripts/test --fresh: $work still has mounts; not removed" >&2
        return 1
    fi
    rm -rf --one-file-system "$work"
}
