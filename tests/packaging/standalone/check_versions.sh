#!/usr/bin/env bash
# The symbol versions that a Linux library needs, held to the baseline
# (scripts/lib/baseline-root.sh):
#   check_versions.sh LIBRARY
# it may need glibc's versions up to BASELINE_GLIBC and no other: none of
# libstdc++'s (GLIBCXX_, CXXABI_) nor of libgcc's (GCC_), which the
# standalone library carries inside (-static-libstdc++ -static-libgcc), and
# none of glibc's private ones. What it needs is read from its version
# needs (readelf --version-info), each with the file that provides it; the
# highest of each kind is printed, the faults named, and any fails it.
# scripts/standalone-library runs it on every library it builds.
set -euo pipefail
source "$(dirname "$0")/../../../scripts/lib/baseline-root.sh"
library=$1
[[ -f $library ]] || { echo "check_versions: no $library" >&2; exit 1; }

# "FILE NAME" for every version that the library needs.
needs=$(LC_ALL=C readelf --wide --version-info "$library" | awk '
    /^Version needs section/ { section = 1; next }
    /^Version (symbols|definition) section/ { section = 0 }
    section && /File:/ { for (i = 1; i < NF; i++) if ($i == "File:") file = $(i + 1) }
    section && /Name:/ { for (i = 1; i < NF; i++) if ($i == "Name:") print file, $(i + 1) }')
[[ -n $needs ]] || { echo "check_versions: $library needs no symbol version at all" >&2; exit 1; }

# version_at_most A B: whether the dotted version A is B or older.
version_at_most() { [[ $(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1) == "$2" ]]; }

faults=() highest=0
while read -r file name; do
    case $name in
        GLIBC_PRIVATE) faults+=("$name of $file, which no other glibc need have") ;;
        GLIBC_[0-9]*)
            version=${name#GLIBC_}
            version_at_most "$version" "$highest" || highest=$version
            version_at_most "$version" "$BASELINE_GLIBC" ||
                faults+=("$name of $file, newer than the baseline's GLIBC_$BASELINE_GLIBC")
            ;;
        GLIBCXX_* | CXXABI_*) faults+=("$name of $file: libstdc++ should be inside it") ;;
        GCC_*) faults+=("$name of $file: libgcc should be inside it") ;;
        *) faults+=("$name of $file, of no library that the baseline promises") ;;
    esac
done <<<"$needs"

name=$(basename "$library")
if [[ ${#faults[@]} -gt 0 ]]; then
    echo "check_versions: $name needs versions that $BASELINE_SUITE (glibc $BASELINE_GLIBC) lacks:" >&2
    printf '  %s\n' "${faults[@]}" >&2
    exit 1
fi
echo "check_versions: $name needs GLIBC_$highest at most (the baseline: $BASELINE_SUITE," \
    "GLIBC_$BASELINE_GLIBC), no GLIBCXX_, CXXABI_ or GCC_ version"
