#!/usr/bin/env bash
# Installs the build at $1 into a temporary prefix, then builds and runs the
# consumer project at $2 against it: once through the CMake package, once
# through pkg-config.
set -euo pipefail
build=$1
consumer=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer-host"

libdir=$(dirname "$(find "$work/prefix" -name 'kestrin-launchtypeprocessor.pc')")
flags=$(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs kestrin-launchtypeprocessor)
# shellcheck disable=SC2086
g++ -std=c++17 "$consumer/main.cpp" $flags -o "$work/pkg-config-host"
LD_LIBRARY_PATH="$(dirname "$libdir")" "$work/pkg-config-host"
