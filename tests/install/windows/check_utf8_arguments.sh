#!/usr/bin/env bash
# launch-host.exe under wine takes its arguments as UTF-8 whatever the code
# page, and writes UTF-8: application names, a store key and an
# installation time beyond ASCII, each read back through show --json.
#   check_utf8_arguments.sh LAUNCH-HOST WINE
set -euo pipefail
host=$1 wine=$2
export LC_ALL=C.UTF-8
fail() { echo "check_utf8_arguments: $*" >&2; exit 1; }
store='HKCU\Software\KestrinTests\Ünïcødé'
"$wine" reg delete "$store" /f >/dev/null 2>&1 || true

run() { "$wine" "$host" "$@" 2>/dev/null | tr -d '\r'; }
run install --store "$store" --datetime '二〇二六年十二月一日' --json >/dev/null ||
    fail "install refused its arguments"
for application in Éditeur 日本語 中国語; do
    answer=$(run start --store "$store" --app "$application" --version 1.4.2 --json) ||
        fail "$application: refused"
    printf '%-10s %s\n' "$application" "$answer"
    [[ $answer == '{"product":'*'"application":"JustInstalled"'* ]] ||
        fail "$application: its first start answered $answer"
done
run show --store "$store" --json >"${TMPDIR:-/tmp}/utf8-listing.$$"
python3 - "${TMPDIR:-/tmp}/utf8-listing.$$" <<'PYTHON'
import json, sys
with open(sys.argv[1], encoding="utf-8") as file:
    listing = json.load(file)
assert listing["product"]["DateTime"]["value"] == "二〇二六年十二月一日", listing["product"]
names = sorted(listing["applications"])
assert names == sorted(["Éditeur", "日本語", "中国語"]), names
for name in names:
    assert listing["applications"][name]["Version"]["value"] == "1-4-2", name
print("check_utf8_arguments: three applications and the installation time read back as given")
PYTHON
status=$?
rm -f "${TMPDIR:-/tmp}/utf8-listing.$$"
"$wine" reg delete "$store" /f >/dev/null 2>&1 || true
exit $status
