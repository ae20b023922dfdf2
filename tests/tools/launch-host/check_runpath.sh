#!/usr/bin/env bash
# Fails when a binary's RUNPATH (or RPATH) holds an empty element, which the
# dynamic loader takes for the working folder: a library of the same name
# there (a libglog.so.0, say) would be loaded in place of the system's.
#   check_runpath.sh BINARY...
set -euo pipefail
failures=0
for binary in "$@"; do
    paths=$(readelf -d "$binary" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
    while IFS= read -r path; do
        [[ -z $path ]] && continue
        if [[ $path == :* || $path == *: || $path == *::* ]]; then
            echo "$binary: an empty element in its search path [$path]" >&2
            failures=$((failures + 1))
        fi
    done <<<"$paths"
done
exit $((failures > 0))
