#!/usr/bin/env bash
# Installs the 32-bit Windows build at $1 into a fresh prefix and builds, with
# the same mingw-w64 toolchain ($3), the README's minimal host (README at $2)
# and the consumer project at $4 against it, with glog from $5. Both hosts then
# run under wine ($6, prefix $7) with only the installed bin/ on their path:
# nothing is copied by hand.
set -euo pipefail
build=$1 readme=$2 toolchain=$3 consumer=$4 glog_prefix=$5 wine=$6 wineprefix=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_install_win32: $*" >&2; exit 1; }
source "$(dirname "$0")/readme_host.sh"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for dll in LaunchTypeProcessor.dll KestrinVersion.dll libstdc++-6.dll libgcc_s_dw2-1.dll \
    libwinpthread-1.dll libglog.dll; do
    [[ -f $prefix/bin/$dll ]] || fail "bin/$dll is not installed"
done
for library in LaunchTypeProcessor.dll.a KestrinVersion.dll.a; do
    [[ -f $prefix/lib/$library ]] || fail "lib/$library is not installed"
done
[[ ! -e $prefix/include/kestrin/services/SqliteSettingsStore.h ]] ||
    fail "the SQLite store's header is installed on Windows"

run() {
    env WINEPREFIX="$wineprefix" WINEDEBUG=-all WINEPATH="$(winepath_of "$prefix/bin")" \
        "$wine" "$@"
}
winepath_of() { env WINEPREFIX="$wineprefix" WINEDEBUG=-all "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

configure() {
    cmake -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$prefix;$glog_prefix" >/dev/null
    cmake --build "$2" >/dev/null
}

mkdir -p "$work/readme"
readme_files "$readme" "$work/readme"
configure "$work/readme" "$work/readme-build"
expect_minimal_host run "$work/readme-build/minimal-host.exe"

configure "$consumer" "$work/consumer-build"
answer=$(run "$work/consumer-build/own-services-host.exe" 2>/dev/null | tr -d '\r')
[[ $answer == "own services host: ok" ]] || fail "the own-services host printed: $answer"
echo "check_install_win32: two hosts built against the installed package ran under wine"
