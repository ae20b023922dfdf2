#!/usr/bin/env bash
# Every client finds the same store for the same product: one sequence of
# starts (a first start of an application, a usual start, an update, a
# second application) through launch-host, the C interface, C++, Python and
# C#, each on its own copy of one machine state, must give the same answers.
# The first state holds a database in the folder of every product's folder,
# $HOME/.local/state/kestrin/settings.db, which serves no product: each
# client makes the product's own store, LaunchHost's, and leaves it as it
# was. The second also holds the product's own store, which then serves.
#
#   check_one_store.sh LAUNCH_HOST C_CLIENT CPP_CLIENT PYTHON PYTHON_SOURCE LIBRARY \
#                      [MCS MONO CSHARP_SOURCE]
set -euo pipefail
if [[ $# -ne 6 && $# -ne 9 ]]; then
    echo "usage: $0 LAUNCH_HOST C_CLIENT CPP_CLIENT PYTHON PYTHON_SOURCE LIBRARY" \
         "[MCS MONO CSHARP_SOURCE]" >&2
    exit 2
fi
launch_host=$1 c_client=$2 cpp_client=$3 python=$4 python_source=$5 library=$6
mcs=${7:-} mono=${8:-} csharp=${9:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# timeless, which reads the launch times of a line by their form.
source "$(dirname "$0")/../../../install/readme_host.sh"

# The machine: no state folder but the one under each client's HOME, and no
# machine-wide record of its own.
unset XDG_STATE_HOME KESTRIN_MACHINE_RECORDS

# A store in the products' folder itself: installed, and one application
# started.
parent=$work/parent
mkdir -m 0700 -p "$parent/.local/state/kestrin"
HOME=$parent "$launch_host" install --store "$parent/.local/state/kestrin" \
    --datetime 2026-06-01T08:00:00.000000Z >/dev/null
HOME=$parent "$launch_host" start --store "$parent/.local/state/kestrin" --app Old \
    --version 1.4.2 >/dev/null 2>&1
# The same, and the product's own store, where Editor has started.
both=$work/both
cp -a "$parent" "$both"
HOME=$both "$launch_host" start --store "$both/.local/state/kestrin/LaunchHost" --app Editor \
    --version 1.4.2 >/dev/null 2>&1

# client NAME APPLICATION VERSION: one start through the client NAME, with
# no store named.
client() {
    case $1 in
    launch-host) "$launch_host" start --app "$2" --version "$3" --json ;;
    c) "$c_client" "$2" "$3" ;;
    c++) "$cpp_client" "$2" "$3" ;;
    python)
        PYTHONPATH=$python_source KESTRIN_C_LIBRARY=$library \
            "$python" -m kestrin_launch start --app "$2" --version "$3" ;;
    c#) LD_LIBRARY_PATH=$(dirname "$library") "$mono" "$work/csharp/LaunchTypes.exe" "" "$2" "$3" ;;
    esac
}

line() {
    printf '{"product":"%s","application":"%s","firstProductLaunch":%s,"firstApplicationLaunch":%s,"previousProductVersion":"%s","previousApplicationVersion":"%s"}' "$@"
}
starts=("Editor 1.4.2" "Editor 1.4.2" "Editor 1.5.0" "Viewer 1.5.0")

clients=(launch-host c c++ python)
if [[ -n $mono ]]; then
    "$csharp/../../dotnet/Kestrin.Launch/build.sh" "$work/csharp" "$mcs"
    "$mcs" -nologo -warnaserror+ -r:"$work/csharp/Kestrin.Launch.dll" \
        -out:"$work/csharp/LaunchTypes.exe" "$csharp/LaunchTypes.cs"
    clients+=("c#")
else
    echo "no mcs and mono: C# is not among the clients" >&2
fi

# play STATE EXPECTED...: the starts through every client, each on its own
# copy of the machine state STATE, answering the EXPECTED lines (the
# decision's keys) in turn; every client's whole line, launch facts
# included, is launch-host's but for the launch times, compared by form.
play() {
    local state=$1 name home i application version line answer status
    shift
    local expected=("$@") whole=()
    for name in "${clients[@]}"; do
        home=$state-${name//[^a-z]/_}
        cp -a "$state" "$home"
        for i in "${!starts[@]}"; do
            read -r application version <<<"${starts[$i]}"
            set +e
            line=$(HOME=$home client "$name" "$application" "$version" 2>"$work/err" | timeless)
            status=$?
            set -e
            answer=${line%%,\"productLaunchCount\":*}}
            [[ -n ${whole[$i]:-} ]] || whole[$i]=$line
            if [[ $status -ne 0 ]]; then
                fail "$name: start $application $version exited with $status: $(cat "$work/err")"
            elif [[ $answer != "${expected[$i]}" || $answer == "$line" ]]; then
                fail "$name: start $application $version answered $line, not ${expected[$i]}" \
                     "and its launch facts"
            elif [[ $line != "${whole[$i]}" ]]; then
                fail "$name: start $application $version answered $line, not as launch-host" \
                     "${whole[$i]}"
            else
                echo "ok: $(basename "$state"): $name: start $application $version: $answer"
            fi
        done
    done
}

play "$parent" \
    "$(line JustInstalled JustInstalled true true "" "")" \
    "$(line UsualLaunch UsualLaunch false false 1.4.2 1.4.2)" \
    "$(line Updated Updated true true 1.4.2 1.4.2)" \
    "$(line UsualLaunch Updated false true 1.5.0 "")"
for name in "${clients[@]}"; do
    home=$parent-${name//[^a-z]/_}
    if [[ ! -e $home/.local/state/kestrin/LaunchHost/settings.db ]]; then
        fail "$name made no store of its own in $home/.local/state/kestrin/LaunchHost"
    fi
    if ! cmp -s "$parent/.local/state/kestrin/settings.db" "$home/.local/state/kestrin/settings.db"; then
        fail "$name changed the database in the products' folder"
    fi
done

play "$both" \
    "$(line UsualLaunch UsualLaunch false false 1.4.2 1.4.2)" \
    "$(line UsualLaunch UsualLaunch false false 1.4.2 1.4.2)" \
    "$(line Updated Updated true true 1.4.2 1.4.2)" \
    "$(line UsualLaunch Updated false true 1.5.0 "")"
for name in "${clients[@]}"; do
    home=$both-${name//[^a-z]/_}
    if ! cmp -s "$both/.local/state/kestrin/settings.db" "$home/.local/state/kestrin/settings.db"; then
        fail "$name changed the database in the products' folder"
    fi
done

if [[ $failures -ne 0 ]]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "every client found the same store and answered the same"
