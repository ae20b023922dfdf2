#!/usr/bin/env bash
# Checks a Windows archive ($1) and its debug archive ($2) as a user gets
# them: the files that README.txt promises, stripped binaries and static
# libraries whose debugging information is in the debug archive, every DLL
# and every third-party part that a binary carries named in the notices
# (check_notices.sh), and no folder of the build machine (the tree at $3)
# in any file of either archive (check_folders.sh).
set -euo pipefail
zip=$1 debug_zip=$2 root=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_zip: $(basename "$zip"): $*" >&2; exit 1; }
objdump=objdump
for candidate in x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump; do
    command -v "$candidate" >/dev/null && objdump=$candidate && break
done

unzip -q "$zip" -d "$work/zip"
unzip -q "$debug_zip" -d "$work/debug"
for file in README.txt LICENSE THIRD-PARTY-NOTICES.txt bin/LaunchTypeProcessorC.dll \
    bin/LaunchTypeProcessor.dll bin/launch-host.exe lib/LaunchTypeProcessorC.lib \
    lib/LaunchTypeProcessorC.def include/kestrin/launch_type_processor.h \
    lib/cmake/KestrinLaunchTypeProcessor/KestrinLaunchTypeProcessorConfig.cmake \
    lib/pkgconfig/kestrin-c.pc; do
    [[ -f $work/zip/$file ]] || fail "no $file"
done
cmp -s "$work/zip/LICENSE" "$root/LICENSE" || fail "LICENSE is not the tree's"
for text in README.txt THIRD-PARTY-NOTICES.txt; do
    ! grep -nE '@[A-Z_]+@|^@@ ' "$work/zip/$text" || fail "$text has fields left unfilled"
done

# Every DLL, and every part that a binary carries, is named in the notices.
"$(dirname "$0")/../check_notices.sh" "$zip" >/dev/null || fail "its notices are short"

# Stripped, each with a link to its .debug file, which holds the debugging
# information of the project's own binaries.
for binary in "$work"/zip/bin/*.dll "$work"/zip/bin/*.exe; do
    name=$(basename "$binary")
    sections=$("$objdump" -h "$binary")
    ! grep -q '\.debug_' <<<"$sections" || fail "$name is not stripped"
    grep -q '\.gnu_debuglink' <<<"$sections" || fail "$name has no debug link"
    [[ -f $work/debug/bin/$name.debug ]] || fail "the debug archive has no bin/$name.debug"
done
for name in LaunchTypeProcessor.dll KestrinVersion.dll LaunchTypeProcessorC.dll launch-host.exe; do
    grep -q '\.debug_info' <<<"$("$objdump" -h "$work/debug/bin/$name.debug")" ||
        fail "bin/$name.debug holds no debugging information"
done

for library in "$work"/zip/lib/*.a; do
    [[ $library == *.dll.a ]] && continue
    name=$(basename "$library")
    ! grep -q '\.debug_' <<<"$("$objdump" -h "$library")" || fail "lib/$name is not stripped"
    [[ -f $work/debug/lib/$name ]] || fail "the debug archive has no lib/$name"
done

# No folder of the build machine.
"$(dirname "$0")/../check_folders.sh" "$root" "$work/zip" "$work/debug" ||
    fail "a file names a folder of the build machine"
echo "check_zip: $(basename "$zip") and $(basename "$debug_zip"): stripped, noticed," \
    "no folder of the build machine"
