#!/usr/bin/env bash
# notices_caught.sh PACKAGE...: that check_notices.sh refuses a package whose
# notices lack a part that its binaries carry. For each part that a
# package's notices name, a copy of the package without that notice's title
# (a .zip-like archive or a .tgz, packed again) must fail the check, and
# fail it naming the part; the package itself must pass.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
notices_dir=$here/../../packaging/notices
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "notices_caught: $*" >&2; exit 1; }

for package in "$@"; do
    name=$(basename "$package")
    "$here/check_notices.sh" "$package" >/dev/null || fail "$name fails the check as it is"
    tried=0
    for part in $(sed -n 's/^mark \([a-z0-9]*\) .*/\1/p' "$notices_dir/parts"); do
        title=$(head -n 1 "$notices_dir/$part.txt")
        tree=$work/$part
        rm -rf "$tree" && mkdir -p "$tree"
        case $name in
            *.tgz) tar -xzf "$package" -C "$tree" ;;
            *) unzip -q "$package" -d "$tree" ;;
        esac
        mapfile -t notices < <(find "$tree" -name THIRD-PARTY-NOTICES.txt)
        [[ ${#notices[@]} -gt 0 ]] || fail "$name has no THIRD-PARTY-NOTICES.txt"
        grep -qxF "$title" <(cat "${notices[@]}" | tr -d '\r') || continue
        sed -i "/^$(sed 's/[][\.*^$/]/\\&/g' <<<"$title")\r\{0,1\}\$/d" "${notices[@]}"
        copy=$work/$name
        rm -f "$copy"
        case $name in
            *.tgz) tar -czf "$copy" -C "$tree" . ;;
            *) (cd "$tree" && zip -q -r "$copy" .) ;;
        esac
        if "$here/check_notices.sh" "$copy" 2>"$work/refusal"; then
            fail "$name without the notice \"$title\" passes the check"
        fi
        grep -q "carries $part," "$work/refusal" ||
            fail "$name without \"$title\" fails for another reason: $(cat "$work/refusal")"
        tried=$((tried + 1))
        echo "notices_caught: $name without \"$title\": refused"
    done
    ((tried > 0)) || fail "$name's notices name no part to leave out"
done
