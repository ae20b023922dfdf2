#!/usr/bin/env bash
# What the standalone C library promises the packages that carry it:
#   check_library.sh STANDALONE INSTALLED_C_LIBRARY SOURCE_DIR
# it needs only the C run-time's own libraries, exports exactly the
# kestrin_ functions that the installed C library exports, has no run path,
# and names neither the source folder nor the build folder.
set -euo pipefail
standalone=$1 installed=$2 source=$3
fail() { echo "check_library: $*" >&2; exit 1; }
[[ -f $standalone && ! -L $standalone ]] || fail "$standalone is not one plain file"

needed=$(readelf -d "$standalone" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
while read -r library; do
    case $library in
        libc.so.* | libm.so.* | libpthread.so.* | libdl.so.* | librt.so.* | ld-linux*.so.*) ;;
        *) fail "it needs $library" ;;
    esac
done <<<"$needed"
! readelf -d "$standalone" | grep -Eq '\((RPATH|RUNPATH)\)' || fail "it has a run path"
soname=$(readelf -d "$standalone" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == libLaunchTypeProcessorC.so ]] || fail "its SONAME is '$soname'"

exports() { nm -D --defined-only "$1" | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}' | sed 's/@.*//' | sort -u; }
ours=$(exports "$standalone")
theirs=$(exports "$installed")
[[ -n $ours ]] || fail "it exports nothing"
if [[ $ours != "$theirs" ]]; then
    diff <(echo "$theirs") <(echo "$ours") >&2 || true
    fail "its exports differ from the installed C library's"
fi

build=$(cd "$(dirname "$standalone")/../../.." && pwd)
for folder in "$source" "$build"; do
    ! grep -qF "$folder" "$standalone" || fail "it names $folder"
done
echo "check_library: $(basename "$standalone") needs only $(echo $needed) and exports" \
    "$(wc -l <<<"$ours") kestrin_ functions"
