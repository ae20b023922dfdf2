#!/usr/bin/env bash
# One product, one store, whatever the bitness: the 32-bit and the 64-bit
# launch-host.exe alternate starts on one product in one 64-bit prefix, on a
# key under HKLM\Software, which Windows shows 32-bit programs elsewhere
# unless they ask for the 64-bit view.
#   check_bitness.sh LAUNCH-HOST-32 LAUNCH-HOST-64 WINE
set -euo pipefail
host32=$1 host64=$2 wine=$3
fail() { echo "check_bitness: $*" >&2; exit 1; }
store='HKLM\Software\KestrinTests\Bitness'
"$wine" reg delete "$store" /f /reg:64 >/dev/null 2>&1 || true
"$wine" reg delete "$store" /f /reg:32 >/dev/null 2>&1 || true

start() {
    "$wine" "$1" start --store "$store" --app "$2" --version 1.4.2 --json 2>/dev/null | tr -d '\r'
}
"$wine" "$host64" install --store "$store" --datetime 2026-12-01T09:30:00Z >/dev/null 2>&1
rows=(
    "32 A JustInstalled JustInstalled"
    "64 A UsualLaunch UsualLaunch"
    "64 B UsualLaunch JustInstalled"
    "32 B UsualLaunch UsualLaunch"
)
for row in "${rows[@]}"; do
    read -r bits application product app <<<"$row"
    host=$host64
    [[ $bits == 32 ]] && host=$host32
    answer=$(start "$host" "$application")
    printf '%s-bit %s: %s\n' "$bits" "$application" "$answer"
    [[ $answer == "{\"product\":\"$product\",\"application\":\"$app\","* ]] ||
        fail "$bits-bit start of $application: expected $product/$app"
done
listing=$("$wine" "$host32" show --store "$store" --json 2>/dev/null | tr -d '\r')
python3 -c '
import json, sys
listing = json.loads(sys.argv[1])
assert sorted(listing["applications"]) == ["A", "B"], listing
' "$listing" || fail "the 32-bit listing is not the one store: $listing"
! "$wine" reg query 'HKLM\Software\WOW6432Node\KestrinTests\Bitness' >/dev/null 2>&1 ||
    fail "a store appeared in the 32-bit view"
"$wine" reg delete "$store" /f /reg:64 >/dev/null 2>&1 || true
echo "check_bitness: 32-bit and 64-bit starts share one store"
