#!/usr/bin/env bash
# One sequence of starts, each run on four copies of the same store: by
# launch-host and by the npm, NuGet and wheel packages, each installed from
# its file by its own package manager into a fresh folder and run with
# LD_LIBRARY_PATH empty. Every package must print launch-host's line, byte
# for byte. launch-host's copy goes on to the next start.
#   same_line.sh LAUNCH_HOST NPM_FOLDER NUPKG WHEEL_FOLDER SOURCE
# NPM_FOLDER holds the npm packages' tarballs, the main one and Linux's.
# The starts are those whose line holds no time of their own: a store's
# first start with facts writes the time it runs at, so the store is
# prepared by launch-host first, and every start after it shows only times
# that its store held.
set -euo pipefail
if [[ $# -ne 5 ]]; then
    echo "usage: $0 LAUNCH_HOST NPM_FOLDER NUPKG WHEEL_FOLDER SOURCE" >&2
    exit 2
fi
launch_host=$(realpath "$1") npm_folder=$(realpath "$2") nupkg=$(realpath "$3")
wheels=$(realpath "$4") source=$(realpath "$5")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
quiet() { "$@" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }; }

# Each package, installed as its users install it.
source "$source/tests/packaging/npm/project.sh"
runners=(by_launch_host by_dotnet by_python)
if npm_takes_tarball_overrides; then
    npm_project "$work/node" "$npm_folder" "$source"
    runners=(by_launch_host by_node by_dotnet by_python)
else
    echo "same_line: npm $(npm --version) cannot install a package from its tarball as an override (npm 10 can): the npm packages are left out"
fi
quiet nuget install Kestrin.Launch -Source "$(dirname "$nupkg")" -OutputDirectory "$work/nuget" \
    -NonInteractive
kestrin=$(echo "$work"/nuget/Kestrin.Launch.*)
mkdir -p "$work/dotnet"
cp "$kestrin"/lib/net*/Kestrin.Launch.dll \
    "$kestrin/runtimes/linux-x64/native/libLaunchTypeProcessorC.so" "$work/dotnet/"
quiet mcs -r:"$work/dotnet/Kestrin.Launch.dll" -out:"$work/dotnet/LaunchTypes.exe" \
    "$source/examples/dotnet/LaunchTypes.cs"
wheel=$(find "$wheels" -maxdepth 1 -name 'kestrin_launch-*-manylinux_*_x86_64.whl' | head -n 1)
[[ -n $wheel ]] || { echo "no linux_x86_64 wheel in $wheels" >&2; exit 1; }
quiet /usr/bin/python3 -m venv "$work/venv"
quiet "$work/venv/bin/pip" install --no-index "$wheel"

# STORE APP VERSION: the line of JSON that each prints, for the product
# LaunchHost; their logs go to standard error.
clean() { env -u KESTRIN_C_LIBRARY -u XDG_STATE_HOME LD_LIBRARY_PATH= "$@"; }
by_launch_host() { clean "$launch_host" start --json --store "$1" --app "$2" --version "$3"; }
by_node() {
    (cd "$work/node" && clean node -e '
        const kestrin = require("kestrin-launch");
        const [store, application, version] = process.argv.slice(1);
        const start = kestrin.startSync({ product: "LaunchHost", application, version, store });
        process.stdout.write(start.toJsonLine() + "\n");' "$@")
}
by_dotnet() { clean mono "$work/dotnet/LaunchTypes.exe" "$@"; }
by_python() { clean "$work/venv/bin/kestrin-launch" start --store "$1" --app "$2" --version "$3"; }

failures=0
state=$work/state
# The store's installation record and each application's first start, by
# launch-host.
clean "$launch_host" install --store "$state" >/dev/null 2>&1
by_launch_host "$state" Editor 1.4 >/dev/null 2>&1
by_launch_host "$state" Viewer 1.4 >/dev/null 2>&1
step=0
# APP VERSION [install]: the next start, after a new installation record
# when "install" is given; prints launch-host's line.
start() {
    step=$((step + 1))
    if [[ ${3:-} == install ]]; then
        clean "$launch_host" install --store "$state" >/dev/null 2>&1
    fi
    local runner reference="" line
    for runner in "${runners[@]}"; do
        rm -rf "$work/$runner"
        cp -a "$state" "$work/$runner"
        if ! line=$("$runner" "$work/$runner" "$1" "$2" 2>"$work/err"); then
            echo "start $step ($1 $2): $runner failed: $(cat "$work/err")" >&2
            exit 1
        fi
        if [[ $runner == by_launch_host ]]; then
            reference=$line
        elif [[ $line != "$reference" ]]; then
            echo "start $step ($1 $2): $runner printed" >&2
            echo "$line" >&2
            echo "where launch-host printed" >&2
            echo "$reference" >&2
            failures=$((failures + 1))
        fi
    done
    rm -rf "$state"
    mv "$work/by_launch_host" "$state"
    echo "start $step ($1 $2${3:+, after an installation}): $reference"
}

start Editor 1.4         # both usual
start Viewer 1.4         # both usual, the other application
start Editor 1.5         # an update
start Viewer 1.5         # the application's update, the product's usual start
start Editor 1.4         # a downgrade
start Editor 1.5         # back to a version that ran before
start Editor 1.5 install # a reinstallation
start Editor 1.5         # usual again

if [[ $failures -ne 0 ]]; then
    echo "same_line: $failures lines differ from launch-host's" >&2
    exit 1
fi
echo "same_line: ${runners[*]} printed the same $step lines"
