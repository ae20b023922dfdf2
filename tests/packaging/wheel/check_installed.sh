#!/usr/bin/env bash
# Installs the platform wheel from its file with pip, from no index, into a
# fresh virtual environment of Debian's interpreter, and runs
# test_installed.py there as a host would: no $KESTRIN_C_LIBRARY,
# LD_LIBRARY_PATH empty, and a HOME and state folder of the test's own, so
# that no start reaches the user's store. Then the start host of the
# package's README (python/README.md) runs there as it is shown, and the
# README's install commands run as they stand.
#   check_installed.sh WHEEL_FOLDER VERSION README
set -euo pipefail
folder=$(cd "$1" && pwd) version=$2 readme=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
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

# The README's install commands as they stand, from a folder laid out as the
# project's top one (the wheel in build/packages/, the README's host beside
# it): the host prints the line of a new store, and --version names the
# package's version and then the library inside the wheel.
failures=0
fail() { echo "check_installed: $*" >&2; failures=$((failures + 1)); }
source "$tests/../../install/readme_host.sh"
top=$work/top
mkdir -p "$top/build/packages" "$work/readme-home"
cp "$wheel" "$top/build/packages/"
doc_block "$readme" start_host.py "$top/start_host.py"
doc_block "$readme" install-wheel.sh "$work/install-wheel.sh"
[[ $failures == 0 ]] || exit 1
if ! output=$(cd "$top" && "${clean[@]}" HOME="$work/readme-home" PIP_DISABLE_PIP_VERSION_CHECK=1 \
        PIP_NO_INPUT=1 bash -euo pipefail "$work/install-wheel.sh" 2>"$work/install-wheel.err"); then
    fail "the README's install commands failed: $(cat "$work/install-wheel.err")"
fi
grep -qxF "$fresh_line" <<<"$(timeless <<<"$output")" ||
    fail "the README's install commands did not start the host on a new store: $output"
grep -qxF "kestrin-launch $version" <<<"$output" ||
    fail "the README's install commands did not print the package's version: $output"
grep -qE "^LaunchTypeProcessorC $version \\($top/venv/.*\\)\$" <<<"$output" ||
    fail "the README's install commands did not name the wheel's library: $output"
[[ $failures == 0 ]] || exit 1
echo "check_installed: the wheel, its start host and the README's install commands"
