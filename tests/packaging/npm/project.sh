# Sourced by the tests of the npm packages: a host's project that installs
# them from their tarballs, offline, as npm would from the registry.
#   npm_project FOLDER PACKAGES SOURCE [NPM_OPTION...]
# makes FOLDER a new project and runs `npm install --offline MAIN_TARBALL`
# there, with the NPM_OPTIONs (--os, --cpu), where MAIN_TARBALL is
# kestrin-launch-VERSION.tgz in PACKAGES. The project's `overrides` point
# each platform package of SOURCE's node/lib/platforms.js whose tarball
# PACKAGES holds at that tarball, so that npm reads every platform package's
# `os` and `cpu` and picks among them as it would among the registry's; one
# without a tarball cannot be fetched offline and is left out, as npm leaves
# out an optional dependency that fails. koffi comes from the npm registry
# into npm's cache first (npm_koffi), once a test.
#   npm_installed FOLDER NAME   the packages NAME and NAME-* installed in
#                               FOLDER, one a line
#   npm_platform SOURCE KEY   a platform's package and its library's file

# The project's version, from the tree that this file is in.
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib/version.sh"

# True when this npm takes a tarball as an override (npm 10 and later): the
# projects below stand in for the registry that way. Debian's own npm (9.2)
# refuses it ("Invalid comparator: file:…"), and the tests that need it
# skip there.
npm_takes_tarball_overrides() {
    local major
    major=$(npm --version | cut -d. -f1)
    [[ $major =~ ^[0-9]+$ ]] && ((major >= 10))
}

npm_name_version() {
    local source=$1
    node -p 'require(process.argv[1]).name' "$source/node/package.json"
    project_version "$source"
}

# The main package's tarball in PACKAGES.
npm_main_tarball() {
    local packages=$1 source=$2 name version
    { read -r name; read -r version; } < <(npm_name_version "$source")
    echo "$packages/$name-$version.tgz"
}

npm_koffi_cached=false
npm_koffi() {
    local tarball=$1 spec
    $npm_koffi_cached && return 0
    spec=$(tar -xzOf "$tarball" package/package.json | node -p \
        'JSON.parse(require("node:fs").readFileSync(0, "utf8")).dependencies.koffi')
    local log
    log=$(npm cache add "koffi@$spec" 2>&1) || { echo "$log" >&2; return 1; }
    npm_koffi_cached=true
}

npm_project() {
    local folder=$1 packages=$2 source=$3 main name version
    shift 3
    main=$(npm_main_tarball "$packages" "$source")
    [[ -f $main ]] || { echo "npm project: no $main" >&2; return 1; }
    { read -r name; read -r version; } < <(npm_name_version "$source")
    npm_koffi "$main"
    mkdir -p "$folder"
    node -e '
        const fs = require("node:fs");
        const [platforms, packages, version] = process.argv.slice(1);
        const overrides = {};
        for (const platform of require(platforms).PLATFORMS) {
            const tarball = `${packages}/${platform.package}-${version}.tgz`;
            if (fs.existsSync(tarball)) overrides[platform.package] = `file:${tarball}`;
        }
        console.log(JSON.stringify({ name: "kestrin-launch-host", version: "1.0.0", private: true, overrides }));
    ' "$source/node/lib/platforms.js" "$packages" "$version" >"$folder/package.json"
    (cd "$folder" && npm install --offline --no-audit --no-fund --loglevel=error "$@" "$main") \
        >"$folder/npm-install.log" 2>&1 || { cat "$folder/npm-install.log" >&2; return 1; }
}

npm_installed() {
    find "$1/node_modules" -mindepth 1 -maxdepth 1 -type d \( -name "$2" -o -name "$2-*" \) \
        -printf '%f\n' | sort
}

npm_platform() {
    node -e '
        const [platforms, key] = process.argv.slice(1);
        const platform = require(platforms).PLATFORMS.find((p) => p.key === key);
        if (!platform) throw new Error(`no platform ${key} in ${platforms}`);
        console.log(platform.package, platform.library);
    ' "$1/node/lib/platforms.js" "$2"
}
