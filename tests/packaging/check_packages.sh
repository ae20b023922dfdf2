#!/usr/bin/env bash
# check_packages.sh PACKAGES LICENSE: what lintian does not see in the
# packages that scripts/package made into PACKAGES: which files each holds,
# that the shlibs file names every library's SONAME, that the pkg-config
# files name /usr and not a staging folder, that every stripped ELF file's
# debugging information is in the dbgsym package, and that each copyright
# file carries LICENSE's text.
set -euo pipefail
shopt -s extglob
packages=$(cd "$1" && pwd)
license=$2
fail() { echo "check_packages: $*" >&2; exit 1; }
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

one_package() {
    # $1 is a pattern, expanded here.
    # shellcheck disable=SC2206
    local found=("$packages"/$1)
    [[ ${#found[@]} -eq 1 && -f ${found[0]} ]] || fail "not one package $1 in $packages"
    echo "${found[0]}"
}
runtime=$(one_package "liblaunchtypeprocessor+([0-9])_*_$arch.deb")
runtime_name=$(dpkg-deb -f "$runtime" Package)
version=$(dpkg-deb -f "$runtime" Version)
dev=$(one_package "liblaunchtypeprocessor-dev_${version}_$arch.deb")
host=$(one_package "launch-host_${version}_$arch.deb")
runtime_dbgsym=$(one_package "$runtime_name-dbgsym_${version}_$arch.deb")
host_dbgsym=$(one_package "launch-host-dbgsym_${version}_$arch.deb")
demos=("$packages"/kestrin-demo_*_all.deb)
[[ ${#demos[@]} -eq 2 ]] || fail "not two kestrin-demo packages: ${demos[*]}"

for deb in "$runtime" "$dev" "$host" "$runtime_dbgsym" "$host_dbgsym" "${demos[@]}"; do
    name=$(dpkg-deb -f "$deb" Package)
    mkdir -p "$work/$name"
    dpkg-deb -x "$deb" "$work/$name/$(dpkg-deb -f "$deb" Version)"
done
tree() { echo "$work/$(dpkg-deb -f "$1" Package)/$(dpkg-deb -f "$1" Version)"; }
files() { (cd "$(tree "$1")" && find . ! -type d | sed 's#^\./#/#' | LC_ALL=C sort); }
# A reader piped into "grep -q" may be killed by SIGPIPE once grep has its
# answer, and pipefail would take that for a miss: capture first, then match.
holds() { grep -qx -- "$2" <<<"$(files "$1")"; }
sections() { readelf -S "$1" 2>/dev/null || true; }
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# Each package's files.
[[ $(files "$runtime" | grep "^$libdir/") == "$(printf '%s\n' \
    "$libdir/libKestrinVersion.so.1" "$libdir/libKestrinVersion.so.1.0.0" \
    "$libdir/libLaunchTypeProcessor.so.1" "$libdir/libLaunchTypeProcessor.so.1.0.0" \
    "$libdir/libLaunchTypeProcessorC.so.1" "$libdir/libLaunchTypeProcessorC.so.1.0.0")" ]] ||
    fail "$runtime_name's libraries: $(files "$runtime")"
! files "$runtime" | grep -v -e "^$libdir/" -e "^/usr/share/doc/$runtime_name/" ||
    fail "$runtime_name holds more than its libraries and documents"
holds "$dev" "$libdir/libLaunchTypeProcessor.so" || fail "no namelink in the -dev package"
holds "$dev" /usr/include/kestrin/LaunchTypeProcessor.h || fail "no headers in the -dev package"
holds "$dev" "$libdir/cmake/KestrinLaunchTypeProcessor/KestrinLaunchTypeProcessorConfig.cmake" ||
    fail "no CMake package in the -dev package"
! files "$dev" | grep -E '\.so\.[0-9]' || fail "the -dev package holds run-time libraries"
[[ $(files "$host" | grep -v '^/usr/share/doc/') == "$(printf '%s\n' /usr/bin/launch-host \
    /usr/share/man/man1/launch-host.1.gz)" ]] || fail "launch-host's files: $(files "$host")"

# The -dev and launch-host packages need the libraries of their own build.
for deb in "$dev" "$host"; do
    grep -qx " *$runtime_name (= $version)" <<<"$(dpkg-deb -f "$deb" Depends | tr ',' '\n')" ||
        fail "$(basename "$deb") does not depend on $runtime_name (= $version)"
done

# The shlibs file names each library by its SONAME, and the libraries
# activate the ldconfig trigger with no maintainer script of their own.
dpkg-deb --ctrl-tarfile "$runtime" | tar -x -C "$work" ./shlibs ./triggers
sonames=$(for library in "$(tree "$runtime")$libdir"/*.so.+([0-9.]); do
    [[ -L $library ]] && continue
    readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\.so\.\([0-9]*\)\]/\1 \2/p'
done | LC_ALL=C sort)
[[ $(cut -d' ' -f1,2 "$work/shlibs" | LC_ALL=C sort) == "$sonames" ]] ||
    fail "shlibs $(cat "$work/shlibs") for the SONAMEs $sonames"
! grep -v " $runtime_name (>= $version)\$" "$work/shlibs" || fail "shlibs names another package"
[[ $(cat "$work/triggers") == "activate-noawait ldconfig" ]] || fail "triggers: $(cat "$work/triggers")"
! dpkg-deb --ctrl-tarfile "$runtime" | tar -t | grep -E 'post(inst|rm)$' ||
    fail "$runtime_name has maintainer scripts"

# The pkg-config files name the installed prefix.
for pc in "$(tree "$dev")$libdir"/pkgconfig/*.pc; do
    grep -qx 'prefix=/usr' "$pc" || fail "$(basename "$pc"): $(grep '^prefix=' "$pc")"
done

# Both architectures' libraries install side by side.
for deb in "$runtime" "$runtime_dbgsym"; do
    [[ $(dpkg-deb -f "$deb" Multi-Arch) == same ]] ||
        fail "$(basename "$deb") is not Multi-Arch: same ($(dpkg-deb -f "$deb" Multi-Arch))"
done

# The -dev package depends on the package of every pkg-config module that
# its .pc files require and of every package that its CMake files look for
# or link, each found where pkg-config and CMake find it.
dev_depends=$(dpkg-deb -f "$dev" Depends | tr ',' '\n' | sed -e 's/^ *//' -e 's/[ (].*//')
owner() { dpkg -S "$1" 2>/dev/null | head -n 1 | cut -d: -f1; }
needs_depend() {
    local owning
    owning=$(owner "$2")
    [[ -n $owning ]] || fail "no installed package holds $2, which $1 needs"
    grep -qx -- "$owning" <<<"$dev_depends" ||
        fail "the -dev package does not depend on $owning, which $1 needs ($(dpkg-deb -f "$dev" Depends))"
}
for pc in "$(tree "$dev")$libdir"/pkgconfig/*.pc; do
    for module in $(sed -n 's/^Requires\(\.private\)\?: *//p' "$pc" | tr ',' '\n' |
        sed -e 's/^ *//' -e 's/[ <>=].*//' | grep -v '^kestrin-' | sort -u); do
        needs_depend "$(basename "$pc")" "$(pkg-config --path "$module")"
    done
done
cmake_files=$(tree "$dev")$libdir/cmake/KestrinLaunchTypeProcessor
cmake_needs=$( (sed -n 's/^set(_kestrin_needs_[A-Za-z]* \(.*\))$/\1/p' "$cmake_files"/*Config.cmake |
    tr ' ' '\n'; grep -ho '[A-Za-z0-9]*::' "$cmake_files"/*Targets.cmake | sed 's/::$//' |
    grep -v '^Kestrin$') | sort -u)
[[ -n $cmake_needs ]] || fail "no dependencies read from the CMake package"
for package in $cmake_needs; do
    case $package in
        glog) needs_depend "the CMake package" "*/cmake/glog/glog-config.cmake" ;;
        SQLite | SQLite3) needs_depend "the CMake package" /usr/include/sqlite3.h ;;
        *) fail "the CMake package needs $package: add where it is found to check_packages.sh" ;;
    esac
done

# Stripped ELF files, each with its debugging information, found by build
# ID, in the dbgsym package.
for pair in "$runtime:$runtime_dbgsym" "$host:$host_dbgsym"; do
    deb=${pair%%:*} dbgsym=${pair#*:}
    ids=
    while read -r file; do
        path=$(tree "$deb")$file
        [[ -L $path ]] && continue
        [[ $(head -c 4 "$path" | od -An -tx1 | tr -d ' ') == 7f454c46 ]] || continue
        listed=$(sections "$path")
        ! grep -q -e '\.debug_info' -e '\.symtab' <<<"$listed" || fail "$file is not stripped"
        grep -q '\.gnu_debuglink' <<<"$listed" || fail "$file has no debug link"
        id=$(readelf -n "$path" | sed -n 's/.*Build ID: //p')
        debug=$(tree "$dbgsym")/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
        [[ -f $debug ]] || fail "no debugging information for $file in $(basename "$dbgsym")"
        grep -q '\.debug_info' <<<"$(sections "$debug")" || fail "$debug holds no debugging information"
        ids+="$id "
    done < <(files "$deb")
    [[ -n $ids ]] || fail "no ELF files in $(basename "$deb")"
    [[ $(dpkg-deb -f "$dbgsym" Build-Ids | tr ' ' '\n' | LC_ALL=C sort | xargs) == \
       "$(echo "$ids" | tr ' ' '\n' | LC_ALL=C sort | xargs)" ]] ||
        fail "$(basename "$dbgsym")'s Build-Ids are not its package's"
done

# Each copyright file carries LICENSE's text, line by line.
expected=$(sed -n '/^Copyright/,$p' "$license" | sed 1d | sed '/./,$!d' | sed -e 's/^$/./' -e 's/^/ /')
for deb in "$runtime" "$dev" "$host" "${demos[@]}"; do
    name=$(dpkg-deb -f "$deb" Package)
    copyright=$(tree "$deb")/usr/share/doc/$name/copyright
    [[ -f $copyright ]] || fail "$name has no copyright file"
    # The text is the stand-alone License paragraph's, after a blank line.
    [[ $(awk '/^$/ { blank = 1; next } blank && /^License: Expat$/ { text = 1; blank = 0; next }
              { blank = 0 } text' "$copyright") == "$expected" ]] ||
        fail "$name's copyright file is not LICENSE's text"
    grep -q "^Copyright: $(sed -n 's/^Copyright (c) //p' "$license")\$" "$copyright" ||
        fail "$name's copyright file names other holders than LICENSE"
done

# launch-host's manual page tells each command's options.
manual=$(zcat "$(tree "$host")/usr/share/man/man1/launch-host.1.gz")
for text in '.SH COMMANDS' '.SS "install"' '.SS "start"' '.SS "show"' '--machine' \
    'KESTRIN_MACHINE_RECORDS'; do
    grep -qF -- "$text" <<<"$manual" || fail "launch-host(1) lacks $text"
done

# The demo's two versions start their own version of the product.
for deb in "${demos[@]}"; do
    upstream=$(dpkg-deb -f "$deb" Version)
    upstream=${upstream%-*}
    grep -q -- "--product Demo --app Demo --version $upstream " "$(tree "$deb")/usr/bin/kestrin-demo" ||
        fail "kestrin-demo $upstream starts another version"
done
all=("$packages"/*.deb)
echo "check_packages: ${#all[@]} packages; their files, shlibs, debug symbols and copyright as expected"
