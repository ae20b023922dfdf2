# The oldest Linux that the language packages' library runs on, and the
# Debian root of that release in which scripts/standalone-library builds it.
#
# A library runs where the C library has every symbol version that it
# needs, and a library linked on a newer Debian needs that Debian's. So
# the library is built in a root of the oldest release that this machine's
# package source serves, with that release's GCC, glibc and SQLite; glog
# and the project's CMake, which that release has too old, are built there
# from this release's Debian sources. The root is made once, in the build
# folder, and used again by every later build there.
#
# BASELINE_SUITE and BASELINE_GLIBC are the one statement of the baseline:
# the build's symbol check (scripts/lib/symbol-versions.sh), the wheel's
# tag and the test that runs the wheel in a fresh root of it all read them.

source "$(dirname "${BASH_SOURCE[0]}")/fresh-root.sh"

BASELINE_SUITE=bullseye
BASELINE_GLIBC=2.31

# What the build root has beside the minimal system: the compiler, the
# static SQLite it links, and the release's own CMake, which builds the
# newer CMake that the project needs.
BASELINE_BUILD_PACKAGES=(g++ make cmake libsqlite3-dev)
# The header-only libraries that the C library's code includes, of this
# release (the baseline's are older than the project needs): they are
# Architecture: all and depend on nothing, so that this release's .deb
# installs there as it is.
BASELINE_HEADER_PACKAGES=(nlohmann-json3-dev libcli11-dev)

# baseline_root_make ROOT PACKAGE...: a fresh root of BASELINE_SUITE in ROOT
# with the PACKAGEs installed, its apt's downloads kept in the release's
# package cache. As root only.
baseline_root_make() {
    local root=$1
    shift
    fresh_root_make "$BASELINE_SUITE" "$root" || return 1
    baseline_root_run "$root" -- bash -c 'export DEBIAN_FRONTEND=noninteractive &&
        apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@" >/dev/null' \
        apt "$@" || return 1
    fresh_root_cache_out "$root"
}

# baseline_root_run ROOT [FOLDER...] -- COMMAND...: COMMAND in ROOT, in a
# mount namespace of its own (its mounts die with it), each FOLDER of this
# machine seen there at the same path, so that file names are the same in
# and out; with a clean environment but KESTRIN_JOBS.
baseline_root_run() {
    local root=$1 folders=()
    shift
    while [[ $# -gt 0 && $1 != -- ]]; do
        folders+=("$1")
        shift
    done
    [[ ${1-} == -- ]] || { echo "baseline_root_run: no -- before the command" >&2; return 2; }
    shift
    unshare --mount --propagation private -- bash -c '
        set -euo pipefail
        source "$1"
        root=$2 count=$3
        shift 3
        fresh_root_mount "$root"
        for folder in "${@:1:count}"; do
            mkdir -p "$root$folder"
            mount --bind "$folder" "$root$folder"
        done
        shift "$count"
        exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            ${KESTRIN_JOBS:+KESTRIN_JOBS="$KESTRIN_JOBS"} "$@"' baseline-root \
        "${BASH_SOURCE[0]%/*}/fresh-root.sh" "$root" "${#folders[@]}" "${folders[@]}" "$@"
}
