#!/usr/bin/env bash
# Installs the Python package into a fresh virtual environment, as a host
# would: with pip, from no index and without build isolation, so that only
# what the system ships (Debian's setuptools and wheel) builds it. The built
# library goes inside the package, where the bindings look after
# $KESTRIN_C_LIBRARY.
#
#   make_venv.sh PYTHON PACKAGE_SOURCE LIBRARY WORK_FOLDER
set -euo pipefail

if [[ $# -ne 4 ]]; then
    echo "usage: $0 PYTHON PACKAGE_SOURCE LIBRARY WORK_FOLDER" >&2
    exit 2
fi
python=$1 source=$2 library=$3 work=$4

rm -rf "$work"
mkdir -p "$work/tree"
# pip builds in the folder that it is given (build/, *.egg-info): a copy
# keeps the work tree clean. The package's build reads its version from the
# project's CMakeLists.txt above it, which the copy keeps there.
cp -R "$source" "$work/tree/python"
cp "$source/../CMakeLists.txt" "$work/tree/"
rm -rf "$work/tree/python/build" "$work/tree/python"/*.egg-info "$work/tree/python/kestrin_launch/lib"
find "$work/tree/python" -name __pycache__ -prune -exec rm -rf {} +
cp -L "$library" "$work/tree/python/kestrin_launch/libLaunchTypeProcessorC.so.1"

# --system-site-packages: a virtual environment of Debian's python3 may seed
# neither setuptools nor wheel of its own, and nothing may come from an index.
"$python" -m venv --system-site-packages "$work/venv"
PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1 "$work/venv/bin/python" -m pip install \
    --no-index --no-build-isolation --no-cache-dir --quiet "$work/tree/python"
"$work/venv/bin/python" -c 'import kestrin_launch, sys; print("installed", kestrin_launch.__file__)'
