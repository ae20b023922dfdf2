#!/usr/bin/env bash
# Checks the NuGet package as a .NET host on Linux takes it: its members and
# manifest, the assembly's strong name, that Debian's nuget client installs it
# from its file into a fresh folder, that a C# program compiled with mcs against the packaged assembly
# runs under mono with the packaged library beside it and nothing else (no
# LD_LIBRARY_PATH, no library of the project's installed), that the
# assembly's struct mirrors lie as a C compiler lays out the header, and that
# packaging again gives the same bytes.
#   check_package.sh PACKAGES SOURCE LIBRARY
# PACKAGES holds Kestrin.Launch.VERSION.nupkg; SOURCE is the source tree;
# LIBRARY the standalone library that the package was made with.
set -euo pipefail
if [[ $# -ne 3 ]]; then
    echo "usage: $0 PACKAGES SOURCE LIBRARY" >&2
    exit 2
fi
packages=$(cd "$1" && pwd) source=$(cd "$2" && pwd) library=$3
here=$(cd "$(dirname "$0")" && pwd)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

source "$source/scripts/lib/version.sh"
version=$(project_version "$source")
package=$packages/Kestrin.Launch.$version.nupkg
[[ -f $package ]] || { echo "FAIL: no $package" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The members: what the stage held, and the open package's parts that
# nuget pack wrote, the core properties under a name of its own.
expected="CHANGELOG.md
Kestrin.Launch.nuspec
LICENSE.txt
README.md
THIRD-PARTY-NOTICES.txt
[Content_Types].xml
_rels/.rels
build/Kestrin.Launch.targets
lib/net472/Kestrin.Launch.dll
lib/net472/Kestrin.Launch.xml
package/services/metadata/core-properties/PROPERTIES.psmdcp
runtimes/linux-x64/native/libLaunchTypeProcessorC.so"
members=$(unzip -Z1 "$package" | sed 's|^\(package/services/metadata/core-properties/\)[^/]*\.psmdcp$|\1PROPERTIES.psmdcp|' |
          LC_ALL=C sort)
[[ $members == "$expected" ]] || fail "the package holds
$members
not
$expected"

# The manifest: well-formed under the schema that names the license
# expression and the readme; the id, the project's version, the license as
# the expression that LICENSE is, the readme, no placeholder home, and the
# framework of the lib/ folder, which the assembly says it targets too.
unzip -q "$package" -d "$work/unpacked"
nuspec=$work/unpacked/Kestrin.Launch.nuspec
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$nuspec" ||
    fail "the manifest is no well-formed XML"
[[ $(head -n 1 "$source/LICENSE") == "MIT License" ]] || fail "LICENSE is not the MIT license"
for field in '<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">' \
             "<id>Kestrin.Launch</id>" "<version>$version</version>" \
             '<license type="expression">MIT</license>' '<readme>README.md</readme>' \
             '<group targetFramework=".NETFramework4.7.2" />'; do
    grep -qF "$field" "$nuspec" || fail "the manifest has no $field"
done
grep -q '<description>..*carried for linux-x64\.</description>' "$nuspec" ||
    fail "the manifest's description does not name the runtimes it carries"
! grep -q -E '<(projectUrl|repository)' "$nuspec" || fail "the manifest names a home the project lacks"
cmp -s "$work/unpacked/LICENSE.txt" "$source/LICENSE" || fail "LICENSE.txt is not the project's"
grep -q '<releaseNotes>.*CHANGELOG\.md.*</releaseNotes>' "$nuspec" ||
    fail "the manifest's release notes do not point to the change history"
cmp -s "$work/unpacked/CHANGELOG.md" "$source/CHANGELOG.md" || fail "CHANGELOG.md is not the project's"
"$source/tests/packaging/check_notices.sh" "$package"
for file in README.md build/Kestrin.Launch.targets; do
    cmp -s "$work/unpacked/$file" "$source/dotnet/Kestrin.Launch/$file" || fail "$file is not the tree's"
done
properties=$(unzip -Z1 "$package" | grep '^package/services/metadata/core-properties/.*\.psmdcp$' || true)
grep -qF "Target=\"/$properties\"" "$work/unpacked/_rels/.rels" ||
    fail "the relations do not name the core properties $properties"
grep -qF 'Target="/Kestrin.Launch.nuspec"' "$work/unpacked/_rels/.rels" ||
    fail "the relations do not name the manifest"
grep -qF '.NETFramework,Version=v4.7.2' "$work/unpacked/lib/net472/Kestrin.Launch.dll" ||
    fail "the assembly does not target the framework of its folder"

# Strong-named: the signature holds, and its public key is the tree's.
assembly=$work/unpacked/lib/net472/Kestrin.Launch.dll
sn -q -v "$assembly" || fail "the assembly's strong name does not verify"
sn -q -p "$source/dotnet/Kestrin.Launch/Kestrin.Launch.snk" "$work/public.snk" >/dev/null
token() { "$@" | sed -n 's/^Public Key Token: *//p'; }
key_token=$(token sn -tp "$work/public.snk") assembly_token=$(token sn -T "$assembly")
[[ -n $key_token && $assembly_token == "$key_token" ]] ||
    fail "the assembly's public key token is '$assembly_token', not the tree key's '$key_token'"
# The documentation covers the calls a host makes.
for member in M:Kestrin.Launch.Start T:Kestrin.StartResult P:Kestrin.KestrinException.Status \
              M:Kestrin.Launch.InstallMachine M:Kestrin.Launch.Backup M:Kestrin.Launch.Restore \
              F:Kestrin.Status.Unsupported P:Kestrin.Launch.DefaultStoreRule \
              P:Kestrin.KestrinException.Reason; do
    grep -qF "<member name=\"$member" "$work/unpacked/lib/net472/Kestrin.Launch.xml" ||
        fail "the documentation has no $member"
done

# Installed from its file by its own package manager, into a fresh folder,
# with a home of its own so that nothing of the user's configuration or
# cache is read or written.
mkdir -p "$work/home" "$work/installed"
if ! HOME=$work/home nuget install Kestrin.Launch -Version "$version" -Source "$packages" \
        -OutputDirectory "$work/installed" -NoCache -NonInteractive >"$work/nuget.out" 2>&1; then
    fail "nuget install: $(cat "$work/nuget.out")"
fi
installed=$work/installed/Kestrin.Launch.$version
[[ -f $installed/lib/net472/Kestrin.Launch.dll ]] || fail "nuget installed no assembly"

# The program, compiled against the installed assembly, in a folder with
# the assembly and the Linux library beside it: where mono looks for both.
app=$work/app
mkdir -p "$app"
cp "$installed/lib/net472/Kestrin.Launch.dll" \
   "$installed/runtimes/linux-x64/native/libLaunchTypeProcessorC.so" "$app/"
mcs -nologo -warnaserror+ -r:"$app/Kestrin.Launch.dll" -out:"$app/PackageCheck.exe" \
    "$here/PackageCheck.cs"

# run ARGUMENT...: the program as a host on a machine without the project's
# libraries: no search path but the loader's own, a home of its own.
run() {
    env -u XDG_STATE_HOME -u KESTRIN_MACHINE_RECORDS LD_LIBRARY_PATH= HOME="$work/home" \
        ${records:+KESTRIN_MACHINE_RECORDS=$records} mono "$app/PackageCheck.exe" "$@"
}

mkdir -m 0700 "$work/stores"
records=""
if [[ $(id -u) -eq 0 ]]; then
    # A machine's record is written by root; into a folder of the test's own.
    records=$work/records
    mkdir -m 0755 "$records"
    run life "$work/stores" "$version" "$records" || fail "the program's checks failed"
else
    echo "not root: a machine's installation is left out" >&2
    run life "$work/stores" "$version" || fail "the program's checks failed"
fi
# The library that ran is the one beside the program.
mkdir -m 0700 "$work/stores-again"
loaded=$( (LD_DEBUG=libs run life "$work/stores-again" "$version" 2>&1 >/dev/null || true) |
         sed -n 's/.*calling init: \(.*libLaunchTypeProcessorC[^ ]*\).*/\1/p' | sort -u)
if [[ $loaded == "$app/libLaunchTypeProcessorC.so" ]]; then
    echo "ok: the library that ran: $loaded"
else
    fail "the library that ran is '$loaded', not the package's"
fi

# Every field of the structs lies where a C compiler puts it, and each
# struct is the header's size.
layout=$(run layout) || fail "layout: the program failed"
{
    echo '#include <cstddef>'
    echo '#include <cstdio>'
    echo '#include <kestrin/launch_type_processor.h>'
    echo 'int main() {'
    while read -r name _; do
        if [[ $name == *.* ]]; then
            echo "std::printf(\"$name %zu\\n\", offsetof(${name%%.*}, ${name#*.}));"
        else
            echo "std::printf(\"$name %zu\\n\", sizeof($name));"
        fi
    done <<<"$layout"
    echo 'return 0;'
    echo '}'
} >"$work/layout.cpp"
if ! "${CXX:-c++}" -std=c++17 -I "$source/App/LaunchTypeProcessorC/include" "$work/layout.cpp" \
        -o "$work/layout" 2>"$work/layout-errors"; then
    fail "layout: the assembly names a field that the header lacks: $(cat "$work/layout-errors")"
elif [[ $("$work/layout") != "$layout" ]]; then
    fail "layout: marshalled as
$layout
but the header's is
$("$work/layout")"
else
    echo "ok: layout: $(wc -l <<<"$layout") sizes and offsets as the header's"
fi

# Made again from the same sources and library, in other folders, it is the
# same file.
if ! "$source/scripts/package-nuget" --library "$library" --build-dir "$work/again-build" \
        --output "$work/again" >"$work/again.out" 2>&1; then
    fail "packaging again: $(cat "$work/again.out")"
elif ! cmp -s "$package" "$work/again/Kestrin.Launch.$version.nupkg"; then
    fail "packaging again gave other bytes"
else
    echo "ok: packaging again gives the same bytes"
fi

if [[ $failures -ne 0 ]]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "all passed"
