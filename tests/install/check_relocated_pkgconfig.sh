#!/usr/bin/env bash
# The pkg-config files work where the installation lands: the build at $1 is
# installed into a relative prefix, the tree is moved elsewhere, and the
# README's ($2) two start hosts are built against the moved tree through
# pkg-config alone (kestrin-c for the C host with the C compiler $3,
# kestrin-launchstart for the C++ host with $4), and run there. For a
# Windows build, wine ($5, prefix $6) runs them, and every library that any
# of the package's .pc files names, --static included, must be one of the
# package's or one of Windows' own.
#   check_relocated_pkgconfig.sh BUILD README CC CXX [WINE WINEPREFIX]
set -euo pipefail
build=$(cd "$1" && pwd) readme=$2 cc=$3 cxx=$4 wine=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_relocated_pkgconfig: $*" >&2; exit 1; }
# The line that a start host prints on a new store, and timeless.
source "$(dirname "$0")/readme_host.sh"

(cd "$work" && cmake --install "$build" --prefix relprefix >/dev/null)
mkdir -p "$work/moved"
mv "$work/relprefix" "$work/moved/tree"
tree=$work/moved/tree
pcdir=$(dirname "$(find "$tree" -name kestrin-c.pc -print -quit)")
[[ -d $pcdir ]] || fail "no kestrin-c.pc installed"
! grep -l "relprefix\|$work" "$pcdir"/*.pc || fail "a .pc file names the prefix it was installed to"

# Only the moved tree's files, and, on Linux, the system's glog and SQLite.
search=$pcdir
if [[ -z $wine ]]; then
    search+=:$(pkg-config --variable=pcfiledir libglog):$(pkg-config --variable=pcfiledir sqlite3)
fi
export PKG_CONFIG_LIBDIR=$search
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
libdir=$(pkg-config --variable=libdir kestrin-c)
[[ $(cd "$libdir" && pwd -P) == $(cd "$tree" && pwd -P)/* ]] || fail "kestrin-c's libdir is $libdir"

for block in start_host.c start_host.cpp; do
    awk -v name="$block" '
        $0 == "<!-- file: " name " -->" { wanted = 1; next }
        wanted && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$readme" >"$work/$block"
    [[ -s $work/$block ]] || fail "no $block in the README"
done
if [[ -z $wine ]]; then
    rpath=(-Wl,-rpath,"$libdir")
    store_c=$work/store-c store_cpp=$work/store-cpp
    run() { "$@"; }
else
    rpath=()
    export WINEPREFIX=$6 WINEDEBUG=-all
    store_c="HKCU\\Software\\KestrinTests\\relocated-c-$$"
    store_cpp="HKCU\\Software\\KestrinTests\\relocated-cpp-$$"
    bin=$(WINEDEBUG=-all "$wine" winepath -w "$tree/bin" 2>/dev/null | tr -d '\r')
    run() { WINEPATH=$bin "$wine" "$@"; }
fi
# shellcheck disable=SC2046
"$cc" -std=c99 "$work/start_host.c" -o "$work/start-host-c" $(pkg-config --cflags --libs kestrin-c) \
    "${rpath[@]}" || fail "the C host does not build with kestrin-c"
# shellcheck disable=SC2046
"$cxx" -std=c++17 "$work/start_host.cpp" -o "$work/start-host-cpp" \
    $(pkg-config --cflags --libs kestrin-launchstart) "${rpath[@]}" ||
    fail "the C++ host does not build with kestrin-launchstart"

for host in c:"$store_c" cpp:"$store_cpp"; do
    program=$work/start-host-${host%%:*}
    [[ -f $program ]] || program+=.exe
    answer=$(run "$program" "${host#*:}" Editor 2>"$work/err" | timeless) ||
        fail "start-host-${host%%:*} failed: $(cat "$work/err")"
    [[ $answer == "$fresh_line" ]] || fail "start-host-${host%%:*} printed: $answer"
done
if [[ -n $wine ]]; then
    for key in "$store_c" "$store_cpp"; do
        "$wine" reg delete "$key" /f >/dev/null 2>&1 || true
    done
    # Every library named, for a static link too, is the package's own or
    # one of Windows'.
    for pc in "$pcdir"/*.pc; do
        name=$(basename "$pc" .pc)
        flags=$(pkg-config --static --libs "$name") || fail "$name does not resolve in the package"
        for flag in $flags; do
            case $flag in
                -L*) [[ $(cd "${flag#-L}" && pwd -P) == $(cd "$tree" && pwd -P)/* ]] ||
                         fail "$name names the folder ${flag#-L}" ;;
                -ladvapi32 | -lkernel32 | -luser32 | -ldbghelp) ;;
                -l*) library=${flag#-l}
                     [[ -f $libdir/lib$library.a || -f $libdir/lib$library.dll.a ||
                        -f $libdir/$library.dll.a ]] || fail "$name names $flag, which the package lacks" ;;
                *) fail "$name names $flag" ;;
            esac
        done
    done
fi
echo "check_relocated_pkgconfig: the README's start hosts built through pkg-config against a" \
    "moved installation, and ran"
