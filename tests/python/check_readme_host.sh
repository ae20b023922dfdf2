#!/usr/bin/env bash
# The start host of the Python package's README (python/README.md), as the
# README shows it, run in the package's virtual environment: it prints the
# start hosts' line on a new store and on the next start, and with its output
# closed it fails and records nothing.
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

host() { "$python" "$work/start_host.py" "$@"; }

first=$(host "$work/store" Editor 2>/dev/null)
[[ $(timeless <<<"$first") == "$fresh_line" ]] || fail "on a new store it printed: $first"
second=$(host "$work/store" Editor 2>/dev/null)
[[ $(timeless <<<"$second") == "$usual_line" ]] || fail "started again it printed: $second"
expect_first_time_kept "the host" "$first" "$second"
if host "$work/closed" Editor >&- 2>/dev/null; then
    fail "with its output closed it succeeded"
fi
again=$(host "$work/closed" Editor 2>/dev/null)
[[ $(timeless <<<"$again") == "$fresh_line" ]] || fail "after an undelivered start it printed: $again"
if host "$work/store" 2>/dev/null; then
    fail "without an application it succeeded"
fi

[[ $failures == 0 ]] || exit 1
echo "check_readme_host: the Python README's host as it says"
