#!/usr/bin/env bash
# check_notices.sh PACKAGE|FOLDER...: each package's notices name every
# third-party part that its binaries carry, and every DLL that it ships. A
# package is a .zip, .whl, .nupkg, .tgz, .deb or .rpm; its notices are its
# THIRD-PARTY-NOTICES.txt files and, in a Debian package, its copyright
# file; a DLL that carries a part is named in them too. Which parts a binary (an ELF or PE file, or a static library)
# carries is read from its strings with the marks of packaging/notices/parts,
# not from the list's own word for it, so that a binary linked with more
# than its notices say fails here.
set -euo pipefail
notices_dir=$(cd "$(dirname "$0")/../../packaging/notices" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A folder stands for the packages in it.
packages=()
for argument in "$@"; do
    if [[ -d $argument ]]; then
        mapfile -t -O ${#packages[@]} packages < <(find "$argument" -maxdepth 1 -type f \
            \( -name '*.zip' -o -name '*.whl' -o -name '*.nupkg' -o -name '*.tgz' \
               -o -name '*.deb' -o -name '*.rpm' \) | LC_ALL=C sort)
    else
        packages+=("$argument")
    fi
done
[[ ${#packages[@]} -gt 0 ]] || { echo "check_notices: no package in $*" >&2; exit 2; }

status=0
for package in "${packages[@]}"; do
    name=$(basename "$package")
    fail() { echo "check_notices: $name: $*" >&2; status=1; }
    tree=$work/$name
    mkdir -p "$tree"
    case $package in
        *.zip | *.whl | *.nupkg) unzip -q "$package" -d "$tree" ;;
        *.tgz) tar -xzf "$package" -C "$tree" ;;
        *.deb) dpkg-deb -x "$package" "$tree" ;;
        *.rpm) (cd "$tree" && rpm2cpio "$package" | cpio -idm --quiet) ;;
        *) echo "check_notices: $name is no package that it knows" >&2; exit 2 ;;
    esac
    # The notices' lines without Windows' line ends, and a copyright file's
    # without the indent of its fields' continued lines; none is no notice.
    {
        find "$tree" -type f -name THIRD-PARTY-NOTICES.txt -exec cat {} +
        find "$tree" -type f -path '*/usr/share/doc/*/copyright' -exec cat {} + |
            sed -e 's/^ //' -e 's/^\.$//'
    } | tr -d '\r' >"$work/notices"

    binaries=0
    while IFS= read -r -d '' file; do
        magic=$(head -c 8 "$file" | od -An -c | tr -d ' \n')
        case $magic in
            177ELF* | MZ* | '!<arch>\n') ;;
            *) continue ;;
        esac
        binaries=$((binaries + 1))
        member=${file#"$tree"/}
        strings -a "$file" >"$work/strings"
        carried=0
        while read -r keyword part marks; do
            [[ $keyword == mark ]] || continue
            grep -qE -- "$marks" "$work/strings" || continue
            carried=$((carried + 1))
            title=$(head -n 1 "$notices_dir/$part.txt")
            grep -qxF -- "$title" "$work/notices" ||
                fail "$member carries $part, which its notices do not name (\"$title\")"
        done <"$notices_dir/parts"
        # A DLL with third-party code in it is named where its parts are
        # (a managed assembly of the project's own has none).
        if [[ $file == *.dll && $carried -gt 0 ]]; then
            grep -qF -- "$(basename "$file")" "$work/notices" ||
                fail "its notices do not name $(basename "$file")"
        fi
    done < <(find "$tree" -type f -print0)
    [[ $status -ne 0 ]] || echo "check_notices: $name: the parts of its $binaries binaries are named"
done
exit "$status"
