# The Debian packages that the project's scripts need, one list per purpose,
# and require_packages, which installs whichever of them are missing.
#
# Installs take turns. Every script of the project installs through
# require_packages, which holds a lock of its own for the whole of its check
# and install, so that two scripts run at once never meet inside apt. apt and
# dpkg may still be busy for another program (an upgrade the machine runs by
# itself, an install by hand): their locks are waited for, for a bounded
# time, and a wait that gives up names the lock and the process that holds
# it. A leg of scripts/test installs all that its tests need before they
# start (test_packages), so that no test installs while others run.

# The packages that every build of the project and its tests need (strace:
# the tests that fail or kill a chosen system call; mount: those that mount
# a file system of their own, which a minimal system lacks; faketime: the
# test that reads the system's clock as it would be past 2262;
# abigail-tools: the check of the C library against its recorded ABI).
BUILD_PACKAGES=(cmake make g++ pkg-config libgoogle-glog-dev libgtest-dev libgmock-dev
    libsqlite3-dev libcli11-dev nlohmann-json3-dev libbenchmark-dev util-linux mount strace faketime
    python3 python3-venv python3-pip python3-setuptools python3-wheel mono-mcs mono-runtime
    abigail-tools)

# scripts/format, which scripts/test runs first.
FORMAT_PACKAGES=(clang-format)

# What apt-get source needs to unpack glog's Debian sources, for the builds
# that make a glog of their own (scripts/lib/glog-source.sh).
GLOG_SOURCE_PACKAGES=(dpkg-dev)

# What scripts/package needs to make the Debian packages and check them.
DEB_PACKAGES=(dpkg-dev help2man binutils file gzip xz-utils lintian)

# What the Windows legs and package need beside mingw-w64: LLVM's dlltool for
# the MSVC import library, clang and lld-link for the test host built as an
# MSVC toolchain builds it, zip for the package's archives.
WINDOWS_MSVC_PACKAGES=(llvm clang lld zip)

# What the demo product's other installers need: wixl builds its MSIs and
# msitools' msiinfo reads them back; rpm (rpmbuild with it) makes and plays
# its RPM packages, which rpmlint checks; help2man writes launch-host's
# manual page for them; cpio unpacks them for their checks.
MSI_PACKAGES=(wixl msitools)
RPM_PACKAGES=(rpm rpmlint help2man gzip cpio)

# Everything a Windows build needs: both compilers and both wines (the
# 64-bit leg runs the 32-bit programs too, to show that both bitnesses share
# one product's state), googletest's sources to build for the target, NSIS
# for the demo's setups.
WINDOWS_PACKAGES=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine32:i386 wine64
    googletest nsis python3 "${GLOG_SOURCE_PACKAGES[@]}" "${WINDOWS_MSVC_PACKAGES[@]}"
    "${MSI_PACKAGES[@]}")

# What the NuGet package needs beside mono: Debian's nuget client packs it
# (and installs it in its tests), zip and unzip put the manifest's newer
# elements back into it, file checks the libraries it carries; its tests
# verify the assembly's strong name with mono-devel's sn and build a
# packages.config project on it with mono-xbuild's xbuild.
NUGET_PACKAGES=(zip unzip nuget file mono-devel mono-xbuild)

# What the npm package is made and tested with: Node.js, whose npm packs it
# and installs it with koffi from the npm registry over HTTPS.
NPM_PACKAGES=(nodejs ca-certificates)

# npm_packages: NPM_PACKAGES, and Debian's npm where no npm is installed.
# A nodejs package of another origin brings an npm of its own, which
# Debian's npm package would conflict with.
npm_packages() {
    echo "${NPM_PACKAGES[@]}"
    command -v npm >/dev/null || echo npm
}

# test_packages LEG: every package that a leg of scripts/test (dev,
# sanitize, win32 or win64) needs, for its build, its tests and the scripts
# that its tests run.
test_packages() {
    local packages=("${BUILD_PACKAGES[@]}" "${FORMAT_PACKAGES[@]}")
    case $1 in
        dev)
            # The packaging tests: the Debian and RPM packages, the
            # standalone C library and the three language packages on it.
            packages+=("${DEB_PACKAGES[@]}" "${RPM_PACKAGES[@]}" "${GLOG_SOURCE_PACKAGES[@]}"
                "${NUGET_PACKAGES[@]}")
            mapfile -t -O ${#packages[@]} packages < <(npm_packages | tr ' ' '\n')
            ;;
        sanitize) ;;
        win32 | win64) packages+=("${WINDOWS_PACKAGES[@]}") ;;
        *) echo "test_packages: no leg $1" >&2; return 2 ;;
    esac
    printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'
}

# How long an install waits for another to finish, in seconds, and the lock
# that the project's own installs take turns on (in /run, which only root
# may write, since only root installs).
KESTRIN_PACKAGES_WAIT=${KESTRIN_PACKAGES_WAIT:-900}
KESTRIN_PACKAGES_LOCK=${KESTRIN_PACKAGES_LOCK:-/run/kestrin-packages.lock}

# missing_packages NAME...: those of the NAMEs that are not installed.
missing_packages() {
    local package
    for package in "$@"; do
        if [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) != *'install ok installed'* ]]; then
            echo "$package"
        fi
    done
}

# apt_get_waiting ARG...: apt-get ARG..., waiting up to KESTRIN_PACKAGES_WAIT
# seconds for apt's and dpkg's locks. dpkg's is waited for by apt itself
# (DPkg::Lock::Timeout); the lists' and the archives' locks have no such
# option, so a run that found one of them taken is tried again, every two
# seconds, until the time is up. When it gives up, apt's own message names
# the lock and the process that holds it.
apt_get_waiting() {
    local deadline=$((SECONDS + KESTRIN_PACKAGES_WAIT)) output status
    while true; do
        status=0
        output=$(LC_ALL=C apt-get -o DPkg::Lock::Timeout="$KESTRIN_PACKAGES_WAIT" "$@" 2>&1) || status=$?
        [[ $status -eq 0 ]] && return 0
        if ! grep -q '^E: Could not get lock' <<<"$output"; then
            echo "$output" >&2
            return "$status"
        fi
        if ((SECONDS >= deadline)); then
            echo "$output" >&2
            echo "require_packages: gave up after waiting ${KESTRIN_PACKAGES_WAIT} s for apt's lock" >&2
            return "$status"
        fi
        sleep 2
    done
}

# needs_i386 NAME...: whether a NAME is of the i386 architecture, which dpkg
# does not have yet.
needs_i386() {
    [[ " $*" == *:i386* ]] && ! grep -qx i386 <<<"$(dpkg --print-foreign-architectures)"
}

# require_packages NAME...: installs the Debian packages that are missing
# (as root), or names the commands that would (as anyone else) and fails.
# A NAME:i386 package brings the i386 architecture with it.
require_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [[ ${#missing[@]} -eq 0 ]] && return 0

    if [[ $(id -u) -ne 0 ]]; then
        echo "missing packages; install them with:" >&2
        needs_i386 "${missing[@]}" && echo "  sudo dpkg --add-architecture i386" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi

    with_packages_lock install_missing_packages "$@"
}

# install_missing_packages NAME...: the install itself, under the lock. What
# another script installed while this one waited is not installed again.
install_missing_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [[ ${#missing[@]} -eq 0 ]] && return 0
    echo "installing ${missing[*]}" >&2
    needs_i386 "${missing[@]}" && dpkg --add-architecture i386
    export DEBIAN_FRONTEND=noninteractive
    apt_get_waiting update -qq || return 1
    apt_get_waiting install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

# with_packages_lock COMMAND...: COMMAND as one of the project's installs,
# holding their lock (for a change to apt's sources and the update that
# follows it too). The lock goes with the descriptor, which the programs
# that COMMAND runs do not inherit: a daemon that an install starts cannot
# keep it. Its holder writes "PID SCRIPT" at the start of the file, which
# names it to those who give up waiting.
with_packages_lock() {
    local lock status=0 holder
    exec {lock}<>"$KESTRIN_PACKAGES_LOCK" || return 1
    if ! flock -w "$KESTRIN_PACKAGES_WAIT" "$lock"; then
        read -r holder <&"$lock" || true
        [[ -n $holder ]] && holder="process ${holder%% *} (${holder#* })"
        echo "require_packages: gave up after waiting ${KESTRIN_PACKAGES_WAIT} s for" \
            "$KESTRIN_PACKAGES_LOCK, held by ${holder:-another process}" >&2
        exec {lock}>&-
        return 1
    fi
    printf '%-255s\n' "$$ $0" >&"$lock"
    "$@" {lock}>&- || status=$?
    exec {lock}>&-
    return "$status"
}
