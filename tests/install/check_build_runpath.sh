#!/usr/bin/env bash
# No binary that the build installs searches the working folder for its
# libraries: the loader takes an empty element of a RUNPATH (or RPATH) for
# it, so a libglog.so.1 there would be loaded in place of the system's.
# These are the binaries whose search path an install would rewrite, and so
# the ones that a build pads for it; each is given by its target, so that
# what an older build left in the tree is not taken for them.
#   check_build_runpath.sh FILE...
set -euo pipefail
[[ $# -gt 0 ]] || { echo "usage: check_build_runpath.sh FILE..." >&2; exit 2; }
checked=0 failures=0
for file in "$@"; do
    [[ -f $file ]] || { echo "check_build_runpath: no $file" >&2; exit 1; }
    while IFS= read -r path; do
        checked=$((checked + 1))
        if [[ -z $path || $path == :* || $path == *: || $path == *::* ]]; then
            echo "$file: an empty element in its search path [$path]" >&2
            failures=$((failures + 1))
        fi
    done < <(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
done
# Each of them finds the project's libraries through its search path: none
# at all would show that the check read nothing.
((checked == $#)) || { echo "check_build_runpath: $checked search paths in $# files" >&2; exit 1; }
echo "check_build_runpath: $checked search paths, $failures with an empty element"
exit $((failures > 0))
