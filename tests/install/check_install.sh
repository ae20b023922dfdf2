#!/usr/bin/env bash
# Builds the source tree at $1 as docs/installing.md installs it (the release
# preset, here with --prefix /usr, so Debian's multiarch libdir), installs it into a
# DESTDIR and builds hosts against the staged tree: the README's minimal host
# through the CMake package and through pkg-config, both without SQLite's
# development files in sight, and the consumer projects at $2.
set -euo pipefail
source=$(cd "$1" && pwd)
consumer=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }
source "$(dirname "$0")/readme_host.sh"

cmake -S "$source" -B "$work/build" --preset release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
stage=$work/stage
DESTDIR=$stage cmake --install "$work/build" >/dev/null

multiarch=$(gcc -print-multiarch)
libdir=/usr/lib${multiarch:+/$multiarch}
pcdir=$stage$libdir/pkgconfig

# Only a project-named folder on the include path, holding what was built.
[[ $(ls "$stage/usr/include") == kestrin ]] || fail "include/ holds more than kestrin/"
expected_headers="LaunchStart.h
LaunchTypeProcessor.h
LaunchTypeProcessorExport.h
host/ICustomizationManager.h
host/ISettingsManager.h
host/ISystemClock.h
host/Version.h
host/VersionExport.h
services/FixedClock.h
services/FixedCustomizationManager.h
services/InMemorySettingsStore.h
services/MachineLayeredSettings.h
services/OpenOptions.h
services/ProductSettings.h
services/SettingsValue.h
services/SqliteProductSettings.h
services/StoreError.h
services/SystemClock.h
services/TypedSettingsStore.h
services/Utf8.h"
expected_headers=$(printf '%s\n%s\n%s' "$expected_headers" launch_type_processor.h \
    launch_type_processor.hpp | LC_ALL=C sort)
headers=$(cd "$stage/usr/include/kestrin" && find . -type f | sed 's#^\./##' | LC_ALL=C sort)
[[ $headers == "$expected_headers" ]] || fail "installed headers differ:"$'\n'"$headers"

mkdir -p "$work/readme"
readme_files "$source" "$work/readme"

# Through the CMake package, with SQLite out of reach.
no_sqlite=(-DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON)
cmake --no-warn-unused-cli -S "$work/readme" -B "$work/readme-cmake" -DCMAKE_PREFIX_PATH="$stage/usr" "${no_sqlite[@]}" >/dev/null
cmake --build "$work/readme-cmake" >/dev/null
expect_minimal_host "$work/readme-cmake/minimal-host"

# Through pkg-config, with no sqlite3.pc in sight; run-time path as
# docs/installing.md tells.
mkdir -p "$work/pc-no-sqlite"
cp "$pcdir"/*.pc "$(pkg-config --variable=pcfiledir libglog)/libglog.pc" "$work/pc-no-sqlite/"
! PKG_CONFIG_LIBDIR=$work/pc-no-sqlite pkg-config --exists kestrin-sqlite ||
    fail "kestrin-sqlite resolves without sqlite3"
[[ $(PKG_CONFIG_LIBDIR=$pcdir pkg-config --variable=libdir kestrin-host) == "$libdir" ]] ||
    fail "kestrin-host names another libdir than $libdir"
[[ $(PKG_CONFIG_LIBDIR=$pcdir pkg-config --variable=includedir kestrin-host) == /usr/include ]] ||
    fail "kestrin-host names another includedir than /usr/include"
(
    cd "$work/readme"
    export PKG_CONFIG_LIBDIR=$work/pc-no-sqlite PKG_CONFIG_SYSROOT_DIR=$stage
    export PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1
    bash build-with-pkg-config.sh
)
expect_minimal_host env LD_LIBRARY_PATH="$stage$libdir" "$work/readme/minimal-host"

# A C host, built by the C compiler alone through kestrin-c.
c_flags=$(PKG_CONFIG_LIBDIR=$work/pc-no-sqlite PKG_CONFIG_SYSROOT_DIR=$stage \
    PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 pkg-config --cflags --libs kestrin-c)
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -pedantic -Werror "$source/tests/App/LaunchTypeProcessorC/launch_type_processor_test.c" \
    $c_flags -o "$work/c-host"
(cd "$work" && LD_LIBRARY_PATH="$stage$libdir" ./c-host c-host.stderr >/dev/null) ||
    fail "the C host built against the installed package failed"

# A host on the core alone, and one on the SqliteStore component, which
# refuses to configure without SQLite.
cmake --no-warn-unused-cli -S "$consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$stage/usr" "${no_sqlite[@]}" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/own-services-host" 2>/dev/null
if cmake --no-warn-unused-cli -S "$consumer" -B "$work/consumer-refused" -DCMAKE_PREFIX_PATH="$stage/usr" \
    -DWITH_SQLITE_STORE=ON "${no_sqlite[@]}" >"$work/refused.log" 2>&1; then
    fail "the SqliteStore component configured without SQLite"
fi
grep -q "component SqliteStore needs SQLite3" "$work/refused.log" ||
    fail "no reason given for the missing SqliteStore component: $(cat "$work/refused.log")"
cmake -S "$consumer" -B "$work/consumer-sqlite" -DCMAKE_PREFIX_PATH="$stage/usr" \
    -DWITH_SQLITE_STORE=ON >/dev/null
cmake --build "$work/consumer-sqlite" >/dev/null
mkdir "$work/sqlite-store"
"$work/consumer-sqlite/sqlite-host" "$work/sqlite-store" 2>/dev/null

# launch-host is installed as a program that finds its libraries itself.
answer=$(env -u LD_LIBRARY_PATH "$stage/usr/bin/launch-host" start --store "$work/launch-host-store" \
    --app A --version 1.0.0 --json 2>/dev/null)
[[ $answer == '{"product":"JustInstalled","application":"JustInstalled",'* ]] ||
    fail "installed launch-host answered: $answer"
echo "check_install: installed into DESTDIR with --prefix /usr ($libdir); four hosts built and run"
