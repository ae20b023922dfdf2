#!/usr/bin/env bash
# Checks the package's build step for packages.config projects
# (build/Kestrin.Launch.targets) as such a project meets it: the package
# installed by Debian's nuget client into the solution's packages/ folder,
# and a classic project that references the assembly by its hint path and
# imports the targets file as NuGet adds it, built with mono's xbuild. On
# Linux the program built there runs under mono from its output folder with
# nothing else (no LD_LIBRARY_PATH). For Windows the choice of library by
# platform target is checked on a copy of the package that holds a marked
# stand-in for each Windows DLL, so that what was copied says which it was.
#   check_targets.sh PACKAGES SOURCE
set -euo pipefail
if [[ $# -ne 2 ]]; then
    echo "usage: $0 PACKAGES SOURCE" >&2
    exit 2
fi
packages=$(cd "$1" && pwd) source=$(cd "$2" && pwd)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

source "$source/scripts/lib/version.sh"
version=$(project_version "$source")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"

# solution FOLDER: a solution's folder with the package installed as a
# packages.config restore lays it out, and the project App beside it.
solution() {
    local folder=$1 kestrin=packages/Kestrin.Launch.$version
    mkdir -p "$folder/App"
    nuget install Kestrin.Launch -Version "$version" -Source "$packages" \
        -OutputDirectory "$folder/packages" -NoCache -NonInteractive >"$work/nuget.out" 2>&1 ||
        { echo "FAIL: nuget install: $(cat "$work/nuget.out")" >&2; exit 1; }
    cat >"$folder/App/packages.config" <<XML
<?xml version="1.0" encoding="utf-8"?>
<packages>
  <package id="Kestrin.Launch" version="$version" targetFramework="net472" />
</packages>
XML
    cat >"$folder/App/App.csproj" <<XML
<?xml version="1.0" encoding="utf-8"?>
<Project ToolsVersion="15.0" DefaultTargets="Build" xmlns="http://schemas.microsoft.com/developer/msbuild/2003">
  <PropertyGroup>
    <Configuration Condition="'\$(Configuration)' == ''">Release</Configuration>
    <Platform Condition="'\$(Platform)' == ''">AnyCPU</Platform>
    <OutputType Condition="'\$(OutputType)' == ''">Exe</OutputType>
    <AssemblyName>LaunchTypes</AssemblyName>
    <TargetFrameworkVersion>v4.7.2</TargetFrameworkVersion>
    <OutputPath>bin\\</OutputPath>
  </PropertyGroup>
  <ItemGroup>
    <Reference Include="System" />
    <Reference Include="Kestrin.Launch">
      <HintPath>..\\$kestrin\\lib\\net472\\Kestrin.Launch.dll</HintPath>
    </Reference>
  </ItemGroup>
  <ItemGroup>
    <Compile Include="LaunchTypes.cs" />
    <None Include="packages.config" />
  </ItemGroup>
  <Import Project="\$(MSBuildToolsPath)\\Microsoft.CSharp.targets" />
  <Import Project="..\\$kestrin\\build\\Kestrin.Launch.targets" Condition="Exists('..\\$kestrin\\build\\Kestrin.Launch.targets')" />
</Project>
XML
    cp "$source/examples/dotnet/LaunchTypes.cs" "$folder/App/"
}

# build FOLDER PROPERTY...: App built afresh with the PROPERTYs; its log in
# FOLDER/build.log.
build() {
    local folder=$1
    shift
    rm -rf "$folder/App/bin" "$folder/App/obj"
    xbuild /nologo /v:minimal "$@" "$folder/App/App.csproj" >"$folder/build.log" 2>&1
}
warning='Kestrin.Launch carries no native library'

# On Linux: the package's own library beside the program, which runs.
solution "$work/linux"
if ! build "$work/linux"; then
    fail "the Linux build failed: $(cat "$work/linux/build.log")"
else
    installed=$work/linux/packages/Kestrin.Launch.$version
    cmp -s "$work/linux/App/bin/libLaunchTypeProcessorC.so" \
        "$installed/runtimes/linux-x64/native/libLaunchTypeProcessorC.so" ||
        fail "the Linux build copied no library, or another than the package's"
    [[ ! -e $work/linux/App/bin/LaunchTypeProcessorC.dll ]] || fail "the Linux build copied a Windows DLL"
    ! grep -q "$warning" "$work/linux/build.log" || fail "the Linux build warned: $(cat "$work/linux/build.log")"
    mkdir -m 0700 "$work/stores"
    line=$(cd "$work/linux/App/bin" && env -u XDG_STATE_HOME -u KESTRIN_MACHINE_RECORDS \
        LD_LIBRARY_PATH= mono LaunchTypes.exe "$work/stores" Editor 1.4.2) ||
        fail "the program built on Linux failed"
    [[ $line == '{"product":"JustInstalled","application":"JustInstalled",'* ]] ||
        fail "the program built on Linux printed: $line"
fi

# For Windows: which stand-in each platform target takes, built as on
# Windows (OS Windows_NT). "-" is none copied, with the targets' warning.
solution "$work/windows"
stand_ins=$work/windows/packages/Kestrin.Launch.$version/runtimes
for runtime in win-x86 win-x64; do
    mkdir -p "$stand_ins/$runtime/native"
    echo "stand-in for $runtime" >"$stand_ins/$runtime/native/LaunchTypeProcessorC.dll"
done
while read -r expected properties; do
    read -r -a properties <<<"$properties"
    if ! build "$work/windows" /p:OS=Windows_NT "${properties[@]}"; then
        fail "${properties[*]}: the build failed: $(cat "$work/windows/build.log")"
        continue
    fi
    copied=$(cat "$work/windows/App/bin/LaunchTypeProcessorC.dll" 2>/dev/null || echo -)
    [[ $copied == "${expected/#win/stand-in for win}" ]] ||
        fail "${properties[*]}: copied '$copied', not $expected's"
    [[ ! -e $work/windows/App/bin/libLaunchTypeProcessorC.so ]] ||
        fail "${properties[*]}: copied the Linux library"
    if [[ $expected == - ]] && ! grep -q "$warning" "$work/windows/build.log"; then
        fail "${properties[*]}: no library and no warning"
    elif [[ $expected != - ]] && grep -q "$warning" "$work/windows/build.log"; then
        fail "${properties[*]}: warned: $(grep "$warning" "$work/windows/build.log")"
    fi
done <<'CASES'
win-x86 /p:PlatformTarget=x86
win-x64 /p:PlatformTarget=x64
win-x86 /p:PlatformTarget=AnyCPU /p:Prefer32Bit=true
win-x64 /p:PlatformTarget=AnyCPU /p:Prefer32Bit=false
win-x64 /p:Prefer32Bit=false
win-x64 /p:Prefer32Bit=true /p:OutputType=Library
win-x86 /p:PlatformTarget=x64 /p:KestrinLaunchRuntime=win-x86
- /p:PlatformTarget=arm
CASES

# A package made without the Windows DLLs copies none and warns; a
# PackageReference project, which NuGet gives the library itself, is left
# alone.
rm -rf "${stand_ins:?}/win-x86" "$stand_ins/win-x64"
if build "$work/windows" /p:OS=Windows_NT /p:PlatformTarget=x86; then
    [[ ! -e $work/windows/App/bin/LaunchTypeProcessorC.dll ]] || fail "a DLL the package lacks was copied"
    grep -q "$warning" "$work/windows/build.log" || fail "no warning for a DLL the package lacks"
else
    fail "the build without Windows DLLs failed: $(cat "$work/windows/build.log")"
fi
if build "$work/linux" /p:NuGetProjectStyle=PackageReference; then
    [[ ! -e $work/linux/App/bin/libLaunchTypeProcessorC.so ]] ||
        fail "a PackageReference project was given the library by the targets too"
    ! grep -q "$warning" "$work/linux/build.log" || fail "a PackageReference project was warned"
else
    fail "the PackageReference build failed: $(cat "$work/linux/build.log")"
fi

if [[ $failures -ne 0 ]]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "ok: build/Kestrin.Launch.targets copies the library of each platform target"
