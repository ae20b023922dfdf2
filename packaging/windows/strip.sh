#!/usr/bin/env bash
# strip.sh ARCH BINARY [DEBUG]: how every shipped Windows binary is
# stripped, for the package's archives and the demo's installers alike:
# with DEBUG, its debugging information goes there first and BINARY links
# to it; without, it is dropped. ARCH is i686 or x86_64 (mingw-w64's tools).
set -euo pipefail
[[ $# -eq 2 || $# -eq 3 ]] || { echo "usage: strip.sh ARCH BINARY [DEBUG]" >&2; exit 2; }
arch=$1 binary=$2 debug=${3:-}
if [[ -n $debug ]]; then
    "$arch-w64-mingw32-objcopy" --only-keep-debug "$binary" "$debug"
fi
"$arch-w64-mingw32-strip" --strip-unneeded "$binary"
if [[ -n $debug ]]; then
    "$arch-w64-mingw32-objcopy" --add-gnu-debuglink="$debug" "$binary"
fi
