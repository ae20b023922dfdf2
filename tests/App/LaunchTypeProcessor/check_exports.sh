#!/usr/bin/env bash
# Fails unless the shared library at $1 exports exactly the public class:
# its constructor, destructor, virtual table, type information and the four
# queries, and nothing else. A DLL's export table is read with $OBJDUMP and
# demangled with $CXXFILT; an ELF library's dynamic symbols with nm.
set -euo pipefail
library=$1
if [[ $library == *.dll ]]; then
    symbols=$("${OBJDUMP:-objdump}" -p "$library" |
        sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' |
        "${CXXFILT:-c++filt}" -n)
else
    symbols=$(nm -DC --defined-only "$library" | cut -d' ' -f3-)
fi
[[ -n $symbols ]] || { echo "no exports read from $library"; exit 1; }

stray=$(grep -v -E '^(Kestrin::App::LaunchTypeProcessor::|(vtable|typeinfo|typeinfo name) for Kestrin::App::LaunchTypeProcessor$)' <<<"$symbols" || true)
stray+=$(grep -E 'LaunchTypeProcessor::Impl' <<<"$symbols" || true)
if [[ -n $stray ]]; then
    echo "unexpected exports of $library:"
    echo "$stray"
    exit 1
fi

for wanted in \
    'Kestrin::App::LaunchTypeProcessor::LaunchTypeProcessor(' \
    'Kestrin::App::LaunchTypeProcessor::~LaunchTypeProcessor()' \
    'Kestrin::App::LaunchTypeProcessor::isFirstProductLaunch() const' \
    'Kestrin::App::LaunchTypeProcessor::isFirstApplicationLaunch() const' \
    'Kestrin::App::LaunchTypeProcessor::getProductLaunchType() const' \
    'Kestrin::App::LaunchTypeProcessor::getApplicationLaunchType() const' \
    'vtable for Kestrin::App::LaunchTypeProcessor' \
    'typeinfo for Kestrin::App::LaunchTypeProcessor'; do
    if ! grep -qF "$wanted" <<<"$symbols"; then
        echo "missing export of $library: $wanted"
        exit 1
    fi
done
echo "exports of $library: $(wc -l <<<"$symbols") symbols, all of Kestrin::App::LaunchTypeProcessor"
