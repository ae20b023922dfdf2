#!/usr/bin/env bash
# Installs the platform wheel from its file with pip, from no index, into a
# fresh virtual environment of Debian's interpreter, and runs
# test_installed.py there as a host would: no $KESTRIN_C_LIBRARY,
# LD_LIBRARY_PATH empty, and a HOME and state folder of the test's own, so
# that no start reaches the user's store. Then the start host of the
# package's README (python/README.md) runs there as it is shown.
#   check_installed.sh WHEEL_FOLDER VERSION README
set -euo pipefail
folder=$1 version=$2 readme=$3
tests=$(cd "$(dirname "$0")" && pwd)
wheel=$(find "$folder" -maxdepth 1 -name "kestrin_launch-$version-py3-none-manylinux_*_x86_64.whl")
[[ -n $wheel && -f $wheel ]] || { echo "check_installed: no x86-64 Linux wheel in $folder" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/home" "$work/state"

/usr/bin/python3 -m venv "$work/venv"
PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1 "$work/venv/bin/python" -m pip install \
    --no-index --no-cache-dir --quiet "$wheel"
cd "$work"
clean=(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_STATE_HOME="$work/state" LANG=C.UTF-8
    LD_LIBRARY_PATH= PYTHONDONTWRITEBYTECODE=1)
"${clean[@]}" KESTRIN_TEST_VERSION="$version" "$work/venv/bin/python" "$tests/test_installed.py"
"${clean[@]}" "$tests/../../python/check_readme_host.sh" "$work/venv/bin/python" "$readme"
