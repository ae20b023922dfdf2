#!/usr/bin/env bash
# Which platform package npm installs with kestrin-launch: for each platform
# of node/lib/platforms.js, and for platforms that have none, the main
# package is installed from its tarball, offline, into a fresh project, with
# npm told the platform (--os, --cpu) and the platform packages' tarballs to
# choose from. On each platform exactly its own package comes with the main
# package, holding its library for that machine; where there is
# none, no platform package comes, and requiring the package fails with one
# line that names the platforms there are.
#   platforms.sh [--windows] PACKAGES SOURCE
# PACKAGES is the folder of scripts/package-npm's tarballs, SOURCE the source
# tree. The win32 packages are made by `scripts/package-npm --windows` only:
# without --windows they are passed over, and said so; with it their
# tarballs must be there. No Windows Node runs here.
set -euo pipefail
windows=false
if [[ ${1:-} == --windows ]]; then
    windows=true
    shift
fi
if [[ $# -ne 2 ]]; then
    echo "usage: $0 [--windows] PACKAGES SOURCE" >&2
    exit 2
fi
packages=$(realpath "$1") source=$(realpath "$2")
source "$(dirname "$0")/project.sh"
if ! npm_takes_tarball_overrides; then
    echo "skipped: npm $(npm --version) cannot install a package from its tarball as an override (npm 10 can)"
    exit 77
fi
failures=0
fail() { echo "npm platforms: $*" >&2; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(node -p 'require(process.argv[1]).name' "$source/node/package.json")

# What `file` says of each platform's library.
declare -A machine=(
    [linux-x64]='^ELF 64-bit LSB shared object, x86-64'
    [win32-x64]='^PE32\+ executable \(DLL\).* x86-64'
    [win32-ia32]='^PE32 executable \(DLL\).* Intel 80386'
)

checked=()
while read -r os cpu key package library; do
    if [[ $os == win32 ]] && ! $windows; then
        echo "npm platforms: $key not checked: its package is made by scripts/package-npm --windows"
        continue
    fi
    project=$work/$key
    npm_project "$project" "$packages" "$source" "--os=$os" "--cpu=$cpu" ||
        { fail "npm install --os=$os --cpu=$cpu failed"; continue; }
    installed=$(npm_installed "$project" "$name" | xargs)
    expected=$(printf '%s\n' "$name" "$package" | sort | xargs)
    [[ $installed == "$expected" ]] ||
        fail "for --os=$os --cpu=$cpu npm installed $installed, not $expected"
    file=$project/node_modules/$package/$library
    if [[ -f $file ]]; then
        [[ -n ${machine[$key]:-} ]] || fail "no machine known for $key's library"
        described=$(file -b "$file")
        [[ $described =~ ${machine[$key]:-^$} ]] || fail "$package holds $library of another machine: $described"
    else
        fail "$package holds no $library"
    fi
    checked+=("$key")
done < <(node -e '
    for (const p of require(process.argv[1]).PLATFORMS) console.log(p.os, p.cpu, p.key, p.package, p.library);
' "$source/node/lib/platforms.js")

# Platforms without a package: npm installs the main package alone, and
# requiring it there says what there is.
listed=$(node -p 'require(process.argv[1]).listed()' "$source/node/lib/platforms.js")
for platform in linux:arm64 darwin:arm64 win32:arm64; do
    os=${platform%:*} cpu=${platform#*:}
    project=$work/$os-$cpu
    npm_project "$project" "$packages" "$source" "--os=$os" "--cpu=$cpu" ||
        { fail "npm install --os=$os --cpu=$cpu failed"; continue; }
    installed=$(npm_installed "$project" "$name" | xargs)
    expected=$(echo "$name" | xargs)
    [[ $installed == "$expected" ]] ||
        fail "for --os=$os --cpu=$cpu npm installed $installed, not $expected"
    # The platform as Node would report it there.
    said=$(cd "$project" && env -u KESTRIN_C_LIBRARY node -e '
        const [name, platform, arch] = process.argv.slice(1);
        Object.defineProperty(process, "platform", { value: platform });
        Object.defineProperty(process, "arch", { value: arch });
        try {
            require(name);
            console.log("required");
        } catch (error) {
            console.log(`${error.name}: ${error.message}`);
        }' "$name" "$os" "$cpu")
    [[ $said == "LibraryNotFoundError: $name has no library for $os-$cpu, only for $listed "* ]] ||
        fail "requiring the package on $os-$cpu said: $said"
    [[ $(wc -l <<<"$said") == 1 ]] || fail "on $os-$cpu the refusal is not one line: $said"
done

[[ $failures == 0 ]] || exit 1
echo "npm platforms: npm installed the right package for ${checked[*]}, and none elsewhere"
