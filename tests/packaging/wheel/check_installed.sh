#!/usr/bin/env bash
# Installs the platform wheel from its file with pip, from no index, into a
# fresh virtual environment of Debian's interpreter, and runs
# test_installed.py there as a host would: no $KESTRIN_C_LIBRARY,
# LD_LIBRARY_PATH empty, and a HOME and state folder of the test's own, so
# that no start reaches the user's store.
#   check_installed.sh WHEEL_FOLDER VERSION
set -euo pipefail
folder=$1 version=$2
tests=$(cd "$(dirname "$0")" && pwd)
wheels=("$folder"/kestrin_launch-"$version"-py3-none-linux_x86_64.whl)
[[ -f ${wheels[0]} ]] || { echo "check_installed: no linux_x86_64 wheel of $version in $folder" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/home" "$work/state"

/usr/bin/python3 -m venv "$work/venv"
PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1 "$work/venv/bin/python" -m pip install \
    --no-index --no-cache-dir --quiet "${wheels[0]}"
cd "$work"
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_STATE_HOME="$work/state" LANG=C.UTF-8 \
    LD_LIBRARY_PATH= KESTRIN_TEST_VERSION="$version" PYTHONDONTWRITEBYTECODE=1 \
    "$work/venv/bin/python" "$tests/test_installed.py"
