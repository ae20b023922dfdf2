#!/usr/bin/env bash
# Installs the Windows build at $1 (32- or 64-bit) into a fresh prefix and
# builds, with the same mingw-w64 toolchain ($3), the README's minimal host
# (of the source tree at $2) and the consumer project at $4 against the package alone,
# glog included ($5, where glog was built, stays out of sight). Both hosts
# then run under wine ($6, prefix $7) with only the installed bin/ on their
# path: nothing is copied by hand. Then the C interface's DLL, alone in a
# folder with the C test program and a host that loads it by its path, as a
# host of another compiler ships it.
set -euo pipefail
build=$1 source=$2 toolchain=$3 consumer=$4 glog_prefix=$5 wine=$6 wineprefix=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_install_win32: $*" >&2; exit 1; }
source "$(dirname "$0")/readme_host.sh"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libgcc=libgcc_s_dw2-1.dll objdump=i686-w64-mingw32-objdump
if [[ $toolchain == *x86_64* ]]; then libgcc=libgcc_s_seh-1.dll objdump=x86_64-w64-mingw32-objdump; fi
for dll in LaunchTypeProcessor.dll KestrinVersion.dll LaunchTypeProcessorC.dll libstdc++-6.dll \
    "$libgcc" libwinpthread-1.dll libglog.dll; do
    [[ -f $prefix/bin/$dll ]] || fail "bin/$dll is not installed"
done
for library in LaunchTypeProcessor.dll.a KestrinVersion.dll.a LaunchTypeProcessorC.dll.a \
    LaunchTypeProcessorC.def LaunchTypeProcessorC.lib libglog.dll.a; do
    [[ -f $prefix/lib/$library ]] || fail "lib/$library is not installed"
done
[[ -f $prefix/include/glog/logging.h ]] || fail "glog's headers are not installed"
# The C interface's DLL needs nothing but Windows' own DLLs.
imports=$("$objdump" -p "$prefix/bin/LaunchTypeProcessorC.dll" | sed -n 's/^\s*DLL Name: //p' | sort -u)
while read -r import; do
    case ${import,,} in
        kernel32.dll | advapi32.dll | msvcrt.dll | user32.dll | dbghelp.dll | ucrtbase.dll) ;;
        *) fail "LaunchTypeProcessorC.dll imports $import" ;;
    esac
done <<<"$imports"
# The MSVC import library names the DLL and its functions.
for name in LaunchTypeProcessorC.dll kestrin_start kestrin_install_machine; do
    grep -qa "$name" "$prefix/lib/LaunchTypeProcessorC.lib" ||
        fail "LaunchTypeProcessorC.lib does not name $name"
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
        -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$2" >/dev/null
}

mkdir -p "$work/readme"
readme_files "$source" "$work/readme"
configure "$work/readme" "$work/readme-build"
expect_minimal_host run "$work/readme-build/minimal-host.exe"

configure "$consumer" "$work/consumer-build"
answer=$(run "$work/consumer-build/own-services-host.exe" 2>/dev/null | tr -d '\r')
[[ $answer == "own services host: ok" ]] || fail "the own-services host printed: $answer"
# The C DLL alone beside the C test program and a host that loads it by its
# path: no run-time DLL, no other library of the project.
alone=$work/alone
mkdir -p "$alone"
cp "$prefix/bin/LaunchTypeProcessorC.dll" "$build/bin/launch_type_processor_c_tests.exe" \
    "$build/bin/c_unload_host.exe" "$alone/"
(cd "$alone" && env WINEPREFIX="$wineprefix" WINEDEBUG=-all "$wine" launch_type_processor_c_tests.exe \
    capture.txt >"$work/alone.out" 2>&1) || fail "the C tests beside the DLL alone: $(cat "$work/alone.out")"
grep -q "all checks passed" "$work/alone.out" || fail "the C tests beside the DLL alone: $(cat "$work/alone.out")"
(cd "$alone" && env WINEPREFIX="$wineprefix" WINEDEBUG=-all "$wine" c_unload_host.exe \
    LaunchTypeProcessorC.dll >"$work/unload.out" 2>&1) || fail "the loading host: $(cat "$work/unload.out")"
grep -q "freed while a worker ran" "$work/unload.out" || fail "the loading host: $(cat "$work/unload.out")"
echo "check_install_win32: two hosts built against the installed package ran under wine;" \
    "the C DLL served the C tests and a loading host alone"
