#!/usr/bin/env bash
# Builds the Kestrin.Launch assembly and the C# host against it with mcs,
# and plays a product's life with it under mono, against the built library,
# as a host would run it.
#
#   check_launch_types.sh MCS MONO SOURCE_FOLDER LIBRARY WORK_FOLDER
set -euo pipefail

if [[ $# -ne 5 ]]; then
    echo "usage: $0 MCS MONO SOURCE_FOLDER LIBRARY WORK_FOLDER" >&2
    exit 2
fi
mcs=$1 mono=$2 source=$3 library=$4 work=$5

rm -rf "$work"
mkdir -p "$work"
"$source/../../dotnet/Kestrin.Launch/build.sh" "$work" "$mcs"
"$mcs" -nologo -warnaserror+ -r:"$work/Kestrin.Launch.dll" -out:"$work/LaunchTypes.exe" \
    "$source/LaunchTypes.cs"

# The store must be its user's own: mktemp -d makes a folder of mode 0700.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
store=$folder/store
export LD_LIBRARY_PATH=$(dirname "$library")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# host ARGUMENT...: runs the program; its standard output, error and exit
# status in $out, $err and $status.
host() {
    local redirect=${redirect:-}
    set +e
    if [[ -n $redirect ]]; then
        out=$(/bin/sh -c "exec \"\$0\" \"\$@\" $redirect" "$mono" "$work/LaunchTypes.exe" "$@" \
              2>"$folder/err")
    else
        out=$("$mono" "$work/LaunchTypes.exe" "$@" 2>"$folder/err")
    fi
    status=$?
    set -e
    err=$(cat "$folder/err")
}

# expect_start NAME EXPECTED_LINE ARGUMENT...: the line must be EXPECTED_LINE
# whole, launch facts included, with every launch time and installation file
# identity in the line read as TIME and FILE: those differ from run to run,
# so only their form is checked.
expect_start() {
    local name=$1 expected=$2
    shift 2
    host "$@"
    local read
    read=$(sed -E -e 's/"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z"/"TIME"/g' \
                  -e 's/"installationRecord":"file:[0-9]+:[0-9]+:[0-9]+(\.[0-9]+)?"/"installationRecord":"FILE"/' \
                  <<<"$out")
    if [[ $status -ne 0 ]]; then
        fail "$name: exit status $status: $err"
    elif [[ $read != "$expected" ]]; then
        fail "$name: printed $out, not $expected"
    else
        echo "ok: $name: $out"
    fi
}

# expect_failure NAME STATUS ARGUMENT...: fails with STATUS, prints nothing on
# standard output and one line of its own on standard error.
expect_failure() {
    local name=$1 expected=$2
    shift 2
    host "$@"
    local ours
    ours=$(grep -c '^LaunchTypes: ' <<<"$err" || true)
    if [[ $status -ne $expected || -n $out || $ours -ne 1 ]]; then
        fail "$name: exit status $status (not $expected), printed '$out', standard error: $err"
    else
        echo "ok: $name: $(grep '^LaunchTypes: ' <<<"$err")"
    fi
}

# line PRODUCT APPLICATION FIRST_PRODUCT FIRST_APPLICATION PREVIOUS_PRODUCT
#      PREVIOUS_APPLICATION FACTS: the line that StartResultJson writes,
#      FACTS (from facts) after the decision's six keys.
line() {
    printf '{"product":"%s","application":"%s","firstProductLaunch":%s,"firstApplicationLaunch":%s,"previousProductVersion":"%s","previousApplicationVersion":"%s",%s}' "$@"
}

# facts PRODUCT_COUNT APPLICATION_COUNT FIRST_PRODUCT_TIME FIRST_APPLICATION_TIME
#       PREVIOUS_PRODUCT_TIME PREVIOUS_APPLICATION_TIME FIRST_PRODUCT_VERSION
#       FIRST_APPLICATION_VERSION HISTORY FIRST_OF_VERSION DOWNGRADE RECORD SOURCE:
#       the launch facts in the line's order; a time is TIME or empty, HISTORY
#       the array's texts quoted and joined by commas.
facts() {
    printf '"productLaunchCount":%s,"applicationLaunchCount":%s,"firstProductLaunchTime":"%s","firstApplicationLaunchTime":"%s","previousProductLaunchTime":"%s","previousApplicationLaunchTime":"%s","firstProductVersion":"%s","firstApplicationVersion":"%s","productVersionHistory":[%s],"firstLaunchOfThisVersion":%s,"downgrade":%s,"installationRecord":"%s","installationRecordSource":"%s"' "$@"
}
one='"1.4.2"'
both='"1.4.2","1.5.0"'


expect_start "a fresh installation" \
    "$(line JustInstalled JustInstalled true true "" "" \
        "$(facts 1 1 TIME TIME "" "" 1.4.2 1.4.2 "$one" true false "" none)")" "$store" Editor
expect_start "a usual start" \
    "$(line UsualLaunch UsualLaunch false false 1.4.2 1.4.2 \
        "$(facts 2 2 TIME TIME TIME TIME 1.4.2 1.4.2 "$one" false false "" none)")" "$store" Editor
expect_start "another application" \
    "$(line UsualLaunch JustInstalled false true 1.4.2 "" \
        "$(facts 3 1 TIME TIME TIME "" 1.4.2 1.4.2 "$one" false false "" none)")" "$store" Viewer 1.4.2
expect_start "an update" \
    "$(line Updated Updated true true 1.4.2 1.4.2 \
        "$(facts 4 3 TIME TIME TIME TIME 1.4.2 1.4.2 "$both" true false "" none)")" "$store" Editor 1.5.0
expect_start "a usual start after the update" \
    "$(line UsualLaunch UsualLaunch false false 1.5.0 1.5.0 \
        "$(facts 5 4 TIME TIME TIME TIME 1.4.2 1.4.2 "$both" false false "" none)")" "$store" Editor 1-5-0

# An answer that cannot be written records nothing: the next start answers
# the same. (mono puts /dev/null in the place of a closed standard output,
# which the program tells from a redirection to it.)
redirect='>&-' expect_failure "standard output closed" 1 "$store" Viewer 1.5.0
redirect='>/dev/full' expect_failure "standard output full" 1 "$store" Viewer 1.5.0
expect_start "the update that was not delivered, delivered" \
    "$(line UsualLaunch Updated false true 1.5.0 1.4.2 \
        "$(facts 6 2 TIME TIME TIME TIME 1.4.2 1.4.2 "$both" false false "" none)")" "$store" Viewer 1.5.0

mkdir -m 0700 "$folder/refused"
printf 'not a database, not ours' >"$folder/refused/settings.db"
expect_failure "a store that is not ours" 1 "$folder/refused" Editor
expect_failure "no application" 2 "$store"
expect_failure "an empty application" 2 "$store" ""
# Refused by the library, as on every platform and by every client.
expect_failure "an application's name with a backslash" 1 "$store" 'Editor\Tools'
expect_failure "five components" 2 "$store" Editor 1.2.3.4.5
expect_failure "a component beyond 32 bits" 2 "$store" Editor 4294967296
expect_failure "no version" 2 "$store" Editor ""

# A file of the installation is passed on a store with no installation
# record: the file's identity becomes the record, which the store's starts so
# far did not have, so the product was reinstalled, as when an installer's
# record first appears.
expect_start "a first start with an installation file" \
    "$(line Reinstalled Reinstalled false false 1.5.0 1.5.0 \
        "$(facts 7 5 TIME TIME TIME TIME 1.4.2 1.4.2 "$both" false false FILE file)")" \
    "$store" Editor 1.5.0 "$mono"

# A reset keeps what decides the next starts, and prints nothing.
host --reset-counts "$store"
if [[ $status -ne 0 || -n $out ]]; then
    fail "reset-counts: exit status $status, printed '$out', standard error: $err"
else
    echo "ok: reset-counts"
fi
# The counts start again from this start; the first times and versions stay.
expect_start "a usual start after a reset" \
    "$(line UsualLaunch UsualLaunch false false 1.5.0 1.5.0 \
        "$(facts 1 1 TIME TIME TIME TIME 1.4.2 1.4.2 "$both" false false FILE file)")" \
    "$store" Editor 1.5.0 "$mono"
expect_failure "a reset of a store that is not ours" 1 --reset-counts "$folder/refused"

# The loaded library's version, as the library tells it.
host --library-version
if [[ $status -ne 0 || ! $out =~ ^LaunchTypeProcessorC\ [0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    fail "the library's version: exit status $status, printed '$out', standard error: $err"
else
    echo "ok: the library's version: $out"
fi

if [[ $failures -ne 0 ]]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "all passed"
