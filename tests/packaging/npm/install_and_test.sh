#!/usr/bin/env bash
# The npm packages as a host installs them: kestrin-launch from its tarball,
# offline, into a fresh folder, where npm picks its Linux package among the
# platform packages' tarballs (koffi comes from the npm registry); then the
# package's node --test suite and its README's program (node/README.md) run
# there, with LD_LIBRARY_PATH empty and no KESTRIN_C_LIBRARY, so that the
# platform package's library serves.
#   install_and_test.sh PACKAGES SOURCE [LAUNCH_HOST]
# PACKAGES is the folder of scripts/package-npm's tarballs; SOURCE is the
# source tree (its node/test/ and node/README.md); LAUNCH_HOST, when given,
# is the reference for the start's lines.
set -euo pipefail
packages=$(realpath "$1") source=$(realpath "$2") launch_host=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "npm package: $*" >&2; failures=$((failures + 1)); }
source "$source/tests/install/readme_host.sh"
source "$here/project.sh"
if ! npm_takes_tarball_overrides; then
    echo "skipped: npm $(npm --version) cannot install a package from its tarball as an override (npm 10 can)"
    exit 77
fi

# On a machine where the project's library is installed, the package's own
# could not be told from it.
if ldconfig -p | grep -q 'libLaunchTypeProcessorC\.so'; then
    echo "npm package: the project's C library is installed on this machine (ldconfig -p)" >&2
    exit 1
fi
version=$(project_version "$source")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
npm_project "$work" "$packages" "$source"
cd "$work"
read -r linux linux_library < <(npm_platform "$source" linux-x64)
[[ -f node_modules/$linux/$linux_library ]] ||
    fail "$linux was not installed with its $linux_library: $(npm_installed . kestrin-launch | xargs)"
[[ -d node_modules/koffi ]] || fail "koffi was not installed with the package"
cp -R "$source/node/test" test

run() { env -u KESTRIN_C_LIBRARY LD_LIBRARY_PATH= "$@"; }
run KESTRIN_TEST_VERSION="$version" KESTRIN_TEST_LAUNCH_HOST="$launch_host" \
    KESTRIN_TEST_INCLUDE="$source/App/LaunchTypeProcessorC/include" \
    node --test test/*.test.js test/*.test.mjs || fail "the node --test suite failed"

# The TypeScript declarations, against a host that uses every call and
# against what they must refuse, with TypeScript from the npm registry, in a
# folder of its own: the host's project installs offline.
mkdir tsc
printf '{ "name": "kestrin-launch-tsc", "version": "1.0.0", "private": true }\n' >tsc/package.json
if (cd tsc && npm install --no-save --no-audit --no-fund --loglevel=error typescript@5) \
    >tsc-install.log 2>&1; then
    cp "$here/host.ts" host.ts
    tsc/node_modules/.bin/tsc --noEmit --strict --target es2022 --module commonjs \
        --moduleResolution node10 host.ts || fail "index.d.ts does not check against host.ts"
else
    cat tsc-install.log >&2
    fail "TypeScript could not be installed"
fi

# The package README's program, plain Node.
doc_block "$source/node/README.md" main.js main.js
if [[ -s main.js ]]; then
    host() { run node main.js "$@"; }
    first=$(host "$work/store" Editor 2>/dev/null) || fail "on a new store it failed"
    [[ $(timeless <<<"$first") == "$fresh_line" ]] || fail "on a new store main.js printed: $first"
    second=$(host "$work/store" Editor 2>/dev/null) || fail "started again it failed"
    [[ $(timeless <<<"$second") == "$usual_line" ]] || fail "started again main.js printed: $second"
    expect_first_time_kept main.js "$first" "$second"
    # An answer that cannot be written, to a closed output (where Node puts
    # /dev/null) or a full one, records nothing. A redirection to /dev/null
    # is the user's choice, and the start is recorded.
    for output in closed full; do
        case $output in
            closed) host "$work/$output" Editor >&- 2>/dev/null && status=0 || status=$? ;;
            full) host "$work/$output" Editor >/dev/full 2>/dev/null && status=0 || status=$? ;;
        esac
        [[ $status -ne 0 ]] || fail "with its output $output main.js succeeded"
        again=$(host "$work/$output" Editor 2>/dev/null) || true
        [[ $(timeless <<<"$again") == "$fresh_line" ]] ||
            fail "after an undelivered start ($output) main.js printed: $again"
    done
    host "$work/discarded" Editor >/dev/null 2>&1 || fail "with its output discarded main.js failed"
    again=$(host "$work/discarded" Editor 2>/dev/null) || true
    [[ $(timeless <<<"$again") == "$usual_line" ]] ||
        fail "after a discarded start main.js printed: $again"
    host "$work/store" 2>/dev/null && fail "without an application main.js succeeded"
fi

[[ $failures == 0 ]] || exit 1
echo "npm package: installed from $(npm_main_tarball "$packages" "$source") with $linux," \
    "its tests and the package README's program passed"
