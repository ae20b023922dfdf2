#!/usr/bin/env bash
# Fails unless the shared library at $1 exports exactly the functions that the
# C header at $2 declares, each under its plain name with the kestrin_ prefix
# and nothing else. In a 32-bit DLL a name must also be undecorated, as
# __cdecl leaves it: "_kestrin_decide_launch@20" is __stdcall's, and a host
# that imports kestrin_decide_launch would not find it. A DLL's export table
# is read with $OBJDUMP; an ELF library's dynamic symbols with nm.
set -euo pipefail
library=$1
header=$2
if [[ $library == *.dll ]]; then
    symbols=$("${OBJDUMP:-objdump}" -p "$library" |
        sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p')
else
    symbols=$(nm -D --defined-only "$library" | awk '{ print $NF }')
fi
[[ -n $symbols ]] || { echo "no exports read from $library"; exit 1; }

# Every declaration that carries the export macro, read across line breaks.
declared=$(tr '\n' ' ' <"$header" | grep -oE 'KESTRIN_C_API[^;(]*\(' |
    grep -oE 'kestrin_[A-Za-z0-9_]+[[:space:]]*\($' | tr -d ' (' | sort -u)
grep -qx kestrin_decide_launch <<<"$declared" || {
    echo "no exported declarations read from $header"
    exit 1
}

status=0
# report HEADING LINES: names what is wrong, if anything.
report() {
    [[ -z $2 ]] && return 0
    echo "$1:"
    echo "$2"
    status=1
}
report "decorated exports of $library (not plain __cdecl names)" \
    "$(grep -E '@|^_' <<<"$symbols" || true)"
report "exports of $library that $header does not declare" \
    "$(grep -vxF -f <(echo "$declared") <<<"$symbols" || true)"
report "exports of $library without the kestrin_ prefix" "$(grep -v '^kestrin_' <<<"$symbols" || true)"
report "functions of $header that $library does not export" \
    "$(grep -vxF -f <(echo "$symbols") <<<"$declared" || true)"
((status == 0)) || exit 1
echo "exports of $library: $(wc -l <<<"$symbols") functions, as $header declares them"
