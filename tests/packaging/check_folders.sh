#!/usr/bin/env bash
# check_folders.sh ROOT FOLDER...: no file below the FOLDERs (unpacked
# packages) names a folder of the build machine: the tree at ROOT, the
# temporary and home folders, read with strings, as a path or spelled with
# its separators as underscores, as an archive's member names spell it.
set -euo pipefail
root=$(cd "$1" && pwd)
shift
patterns=("$root" "$(tr '/.-' '___' <<<"$root")" /tmp/ "$HOME/")
[[ $root == /work/* ]] && patterns+=(/work/)
status=0
while IFS= read -r -d '' file; do
    found=$(strings -a "$file" | grep -F -m 1 "${patterns[@]/#/-e}" || true)
    if [[ -n $found ]]; then
        echo "check_folders: $file names a folder of the build machine: $found" >&2
        status=1
    fi
done < <(find "$@" -type f -print0)
exit "$status"
