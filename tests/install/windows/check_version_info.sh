#!/usr/bin/env bash
# Reads back, under wine, the version resource of every DLL and EXE that the
# Windows package ships: each has the project's
# version as file and product version, the company and product names, a
# description and its own file name.
#   check_version_info.sh VERSION READER WINE FILE...
set -euo pipefail
version=$1 reader=$2 wine=$3
shift 3
fail() { echo "check_version_info: $*" >&2; exit 1; }
windows_paths=()
for file in "$@"; do
    [[ -f $file ]] || fail "no $file"
    windows_paths+=("$("$wine" winepath -w "$file" 2>/dev/null | tr -d '\r')")
done
lines=$("$wine" "$reader" "${windows_paths[@]}" 2>/dev/null | tr -d '\r') ||
    fail "a file has no version resource: $lines"
files=("$@")
i=0
while IFS='|' read -r _ file_version product_version company description original product; do
    expected=$(basename "${files[i]}")
    printf '%-34s %s %s %s "%s"\n' "$expected" "$file_version" "$product_version" "$original" "$description"
    [[ $file_version == "$version" && $product_version == "$version" ]] ||
        fail "$expected: versions $file_version, $product_version; expected $version"
    [[ $company == Kestrin && $product == Kestrin* ]] || fail "$expected: company $company, product $product"
    [[ -n $description && $description != - ]] || fail "$expected: no description"
    [[ ${original,,} == "${expected,,}" ]] || fail "$expected: original file name $original"
    i=$((i + 1))
done <<<"$lines"
[[ $i == "${#files[@]}" ]] || fail "read $i version resources of ${#files[@]} files"
echo "check_version_info: $i files carry version $version"
