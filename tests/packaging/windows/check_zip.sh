#!/usr/bin/env bash
# Checks a Windows archive ($1) and its debug archive ($2) as a user gets
# them: the files that README.txt promises, stripped binaries and static
# libraries whose debugging information is in the debug archive, every DLL
# named in the third-party notices, and no folder of the build machine (the
# tree at $3, the temporary and home folders) in any file of either archive,
# read with strings: as a path, or spelled with its separators as
# underscores, as an archive's member names spell it.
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

# Every DLL is named in the notices.
for dll in "$work"/zip/bin/*.dll; do
    grep -qF "$(basename "$dll")" "$work/zip/THIRD-PARTY-NOTICES.txt" ||
        fail "THIRD-PARTY-NOTICES.txt does not name $(basename "$dll")"
done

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
patterns=("$root" "$(tr '/.-' '___' <<<"$root")" /tmp/ "$HOME/")
[[ $root == /work/* ]] && patterns+=(/work/)
while IFS= read -r -d '' file; do
    found=$(strings -a "$file" | grep -F -m 1 "${patterns[@]/#/-e}" || true)
    [[ -z $found ]] || fail "${file#"$work"/} names a folder of the build machine: $found"
done < <(find "$work/zip" "$work/debug" -type f -print0)
echo "check_zip: $(basename "$zip") and $(basename "$debug_zip"): stripped, noticed," \
    "no folder of the build machine"
