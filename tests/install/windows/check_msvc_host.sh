#!/usr/bin/env bash
# Builds msvc_host.c ($1) as an MSVC toolchain would, for the processor $5
# (i686 or x86_64): clang for the *-windows-msvc target, lld-link with its default
# flags (/SAFESEH on 32-bit Windows among them), against the
# LaunchTypeProcessorC.lib that the build at $2 installs. The C run-time
# functions that the host and its compiler call come from an import library of msvcrt.dll
# made here, in the SDK's form, by llvm-dlltool. The host then runs under
# wine ($3, prefix $4) in a folder that holds only it and the C DLL, and
# must tell the library's version $6.
set -euo pipefail
source=$1 build=$2 wine=$3 wineprefix=$4 processor=$5 version=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_msvc_host: $*" >&2; exit 1; }

prefix=$work/prefix
for component in Runtime Development; do
    cmake --install "$build" --component "$component" --prefix "$prefix" >/dev/null
done
case $processor in
    i686) target=i686-pc-windows-msvc machine=i386 lld_machine=x86 ;;
    x86_64) target=x86_64-pc-windows-msvc machine=i386:x86-64 lld_machine=x64 ;;
    *) fail "no MSVC target for $processor" ;;
esac

printf 'LIBRARY msvcrt.dll\nEXPORTS\n    printf\n    exit\n    strlen\n    memset\n    memcpy\n    __getmainargs\n' \
    >"$work/msvcrt.def"
llvm-dlltool -m "$machine" -d "$work/msvcrt.def" -l "$work/msvcrt.lib"
clang --target="$target" -std=c99 -Wall -Wextra -pedantic -Werror -I"$prefix/include" \
    -c "$source" -o "$work/msvc_host.obj"
lld-link /nologo /machine:"$lld_machine" /out:"$work/msvc_host.exe" "$work/msvc_host.obj" \
    "$prefix/lib/LaunchTypeProcessorC.lib" "$work/msvcrt.lib" >"$work/link.out" 2>&1 ||
    fail "lld-link against LaunchTypeProcessorC.lib ($target):"$'\n'"$(cat "$work/link.out")"

alone=$work/alone
mkdir -p "$alone"
cp "$work/msvc_host.exe" "$prefix/bin/LaunchTypeProcessorC.dll" "$alone/"
key='HKCU\Software\KestrinTests\msvc_host'
export WINEPREFIX=$wineprefix WINEDEBUG=-all
"$wine" reg delete "$key" /f >/dev/null 2>&1 || true
status=0
output=$(cd "$alone" && "$wine" msvc_host.exe "$key" 2>"$work/err" | tr -d '\r') || status=$?
"$wine" reg delete "$key" /f >/dev/null 2>&1 || true
[[ $status -eq 0 ]] || fail "the host failed ($status): $output $(cat "$work/err")"
expected="library $version ($version)
start 1: product JustInstalled, application JustInstalled, first launch
start 2: product UsualLaunch, application UsualLaunch
start 3: status 7: "
[[ $output == "$expected"* ]] || fail "the host ($target) printed:"$'\n'"$output"
echo "check_msvc_host: built for $target with lld-link's default flags against" \
    "LaunchTypeProcessorC.lib; ran beside the C DLL alone"
