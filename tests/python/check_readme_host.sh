#!/usr/bin/env bash
# The README's Python start host, as the README shows it, run in the
# package's virtual environment: it prints what the README says on a new
# store and on the next start, and with its output closed it fails and
# records nothing.
#   check_readme_host.sh PYTHON README
set -euo pipefail
python=$1 readme=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "check_readme_host: $*" >&2; failures=$((failures + 1)); }
source "$(dirname "$0")/../install/readme_host.sh"
doc_block "$readme" start_host.py "$work/start_host.py"
[[ $failures == 0 ]] || exit 1

# The whole lines, launch facts included; a launch time differs from run to
# run, so only its form is checked: timeless reads each one as TIME.
fresh='{"product":"JustInstalled","application":"JustInstalled","firstProductLaunch":true,"firstApplicationLaunch":true,"previousProductVersion":"","previousApplicationVersion":"","productLaunchCount":1,"applicationLaunchCount":1,"firstProductLaunchTime":"TIME","firstApplicationLaunchTime":"TIME","previousProductLaunchTime":"","previousApplicationLaunchTime":"","firstProductVersion":"1.4.2","firstApplicationVersion":"1.4.2","productVersionHistory":["1.4.2"],"firstLaunchOfThisVersion":true,"downgrade":false,"installationRecord":"","installationRecordSource":"none"}'
usual='{"product":"UsualLaunch","application":"UsualLaunch","firstProductLaunch":false,"firstApplicationLaunch":false,"previousProductVersion":"1.4.2","previousApplicationVersion":"1.4.2","productLaunchCount":2,"applicationLaunchCount":2,"firstProductLaunchTime":"TIME","firstApplicationLaunchTime":"TIME","previousProductLaunchTime":"TIME","previousApplicationLaunchTime":"TIME","firstProductVersion":"1.4.2","firstApplicationVersion":"1.4.2","productVersionHistory":["1.4.2"],"firstLaunchOfThisVersion":false,"downgrade":false,"installationRecord":"","installationRecordSource":"none"}'
host() { "$python" "$work/start_host.py" "$@"; }
timeless() {
    sed -E 's/"((first|previous)(Product|Application)LaunchTime)":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z"/"\1":"TIME"/g'
}

first=$(host "$work/store" Editor 2>/dev/null)
[[ $(timeless <<<"$first") == "$fresh" ]] || fail "on a new store it printed: $first"
second=$(host "$work/store" Editor 2>/dev/null)
[[ $(timeless <<<"$second") == "$usual" ]] || fail "started again it printed: $second"
# The first start's time stays the first launch time and is the second
# start's previous one.
field() { sed -E 's/.*"'"$1"'":"([^"]*)".*/\1/' <<<"$2"; }
began=$(field firstProductLaunchTime "$first")
[[ $(field firstProductLaunchTime "$second") == "$began" &&
   $(field previousProductLaunchTime "$second") == "$began" ]] ||
    fail "started again, its launch times are not the first start's: $second"
if host "$work/closed" Editor >&- 2>/dev/null; then
    fail "with its output closed it succeeded"
fi
again=$(host "$work/closed" Editor 2>/dev/null)
[[ $(timeless <<<"$again") == "$fresh" ]] || fail "after an undelivered start it printed: $again"
if host "$work/store" 2>/dev/null; then
    fail "without an application it succeeded"
fi

[[ $failures == 0 ]] || exit 1
echo "check_readme_host: the Python host as the README says"
