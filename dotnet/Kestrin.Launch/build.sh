#!/usr/bin/env bash
# Builds the managed bindings, Kestrin.Launch.dll and its XML documentation
# Kestrin.Launch.xml, with mono's mcs into OUTPUT, strong-named with
# Kestrin.Launch.snk: the one build of the assembly that the NuGet package,
# the C# example and the tests all use.
#   dotnet/Kestrin.Launch/build.sh OUTPUT [MCS]
# The same sources give the same bytes, wherever the tree lies: mcs makes
# the module's identifier from the assembly's content, and source folders are
# mapped away.
set -euo pipefail
if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 OUTPUT [MCS]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
output=$1 mcs=${2:-mcs}
root=$(cd "$here/../.." && pwd)
source "$here/framework.sh"
source "$root/scripts/lib/version.sh"

version=$(project_version "$root")
[[ -n $version ]] || { echo "$0: no project version in $root/CMakeLists.txt" >&2; exit 1; }

mkdir -p "$output/obj"
# The project's version, and the framework that the package's lib/ folder
# names.
cat >"$output/obj/AssemblyInfo.cs" <<INFO
// Made by dotnet/Kestrin.Launch/build.sh from the project's version.
using System.Reflection;
using System.Runtime.Versioning;

[assembly: AssemblyTitle("Kestrin.Launch")]
[assembly: AssemblyDescription("Launch types and launch facts of a start, over LaunchTypeProcessorC")]
[assembly: AssemblyVersion("$version.0")]
[assembly: AssemblyFileVersion("$version.0")]
[assembly: AssemblyInformationalVersion("$version")]
[assembly: TargetFramework("$DOTNET_FRAMEWORK_NAME", FrameworkDisplayName = "$DOTNET_FRAMEWORK_DISPLAY")]
INFO

sources=()
while IFS= read -r -d '' source; do
    sources+=("$source")
done < <(find "$here" -maxdepth 1 -name '*.cs' -print0 | LC_ALL=C sort -z)
# Every public member documented (a missing comment is a warning, so an
# error); no source folder of this machine in what is shipped. Strong-named
# with the tree's key, so that a strong-named application may reference it:
# the name is the assembly's identity, which is why its key is public here.
"$mcs" -nologo -target:library -optimize+ -warn:4 -warnaserror+ -langversion:6 \
    -keyfile:"$here/Kestrin.Launch.snk" \
    -pathmap:"$here"=Kestrin.Launch,"$output/obj"=Kestrin.Launch \
    -doc:"$output/Kestrin.Launch.xml" -out:"$output/Kestrin.Launch.dll" \
    "${sources[@]}" "$output/obj/AssemblyInfo.cs"
