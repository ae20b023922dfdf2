#!/usr/bin/env bash
# The Linux wheel and its library where their users with the oldest system
# are: in a fresh root of the baseline's Debian release
# (scripts/lib/baseline-root.sh), made for the test with nothing but its
# Python (with venv) and a C compiler, and removed after it,
#   check_baseline.sh WHEEL_FOLDER VERSION SOURCE_DIR LIBRARY
# it runs check_installed.sh there (pip installs the wheel, whose tag the
# root's pip must accept, and starts run through its API, its console script
# and the package README's start host), then builds the C interface's start tests
# (tests/App/LaunchTypeProcessorC/start_test.c) with the root's compiler
# against LIBRARY, the standalone library that the wheel carries, and runs
# them there. As root only.
set -euo pipefail
folder=$(cd "$1" && pwd) version=$2 source=$(cd "$3" && pwd) library=$4
source "$source/scripts/lib/baseline-root.sh"
[[ $(id -u) -eq 0 ]] || { echo "check_baseline: as root only: it makes a $BASELINE_SUITE root" >&2; exit 1; }
[[ -f $library ]] || { echo "check_baseline: no $library" >&2; exit 1; }

work=$(mktemp -d /var/tmp/kestrin-baseline.XXXXXX)
trap 'rm -rf --one-file-system "$work"' EXIT
root=$work/root
baseline_root_make "$root" python3-venv gcc libc6-dev

# What the tests read, at the places where they look for it.
tree=$root/root/kestrin
mkdir -p "$tree/wheels" "$tree/lib"
(cd "$source" && cp -R --parents python/README.md tests/packaging/wheel tests/python tests/install/readme_host.sh \
    tests/App/LaunchTypeProcessorC App/LaunchTypeProcessorC/include "$tree/")
cp "$folder"/kestrin_launch-"$version"-py3-none-manylinux_*_x86_64.whl "$tree/wheels/"
cp "$library" "$tree/lib/"

baseline_root_run "$root" -- bash -c '
    set -euo pipefail
    cd /root/kestrin
    echo "check_baseline: in $(. /etc/os-release; echo "$PRETTY_NAME"), glibc $(ldd --version | head -n 1 | sed "s/.* //")"
    tests/packaging/wheel/check_installed.sh wheels "$1" /root/kestrin/python/README.md
    gcc -std=c11 -Wall -Wextra -pedantic -Werror -I App/LaunchTypeProcessorC/include \
        tests/App/LaunchTypeProcessorC/start_test.c -o start-tests \
        -L lib -lLaunchTypeProcessorC -Wl,-rpath,/root/kestrin/lib
    mkdir -m 700 /tmp/stores
    ./start-tests /tmp/stores' check-baseline "$version"
echo "check_baseline: the wheel and the C interface ran in a fresh $BASELINE_SUITE root"
