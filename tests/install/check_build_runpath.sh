#!/usr/bin/env bash
# No binary of the build tree at $1 searches the working folder for its
# libraries: the loader takes an empty element of a RUNPATH (or RPATH) for
# it, so a libglog.so.1 there would be loaded in place of the system's.
# Every ELF file of the tree with a dynamic section is read.
#   check_build_runpath.sh BUILD
set -euo pipefail
build=$1
checked=0 failures=0
while IFS= read -r -d '' file; do
    [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == 177ELF ]] || continue
    while IFS= read -r path; do
        checked=$((checked + 1))
        if [[ -z $path || $path == :* || $path == *: || $path == *::* ]]; then
            echo "$file: an empty element in its search path [$path]" >&2
            failures=$((failures + 1))
        fi
    done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
done < <(find "$build" -type f \( -name '*.so*' -o -perm -u+x \) -not -path '*/CMakeFiles/*' -print0)
# A tree with no search path at all would show that the scan missed them.
((checked > 0)) || { echo "check_build_runpath: no search path found under $build" >&2; exit 1; }
echo "check_build_runpath: $checked search paths, $failures with an empty element"
exit $((failures > 0))
