# The .NET framework that the assembly targets, named once for the three
# places that must agree: the assembly's TargetFramework attribute
# (build.sh), the package's lib/ folder and the manifest's dependency group
# (scripts/package-nuget). docs/packages.md says why it is this one.
DOTNET_FRAMEWORK_FOLDER=net472
DOTNET_FRAMEWORK_NAME=".NETFramework,Version=v4.7.2"
DOTNET_FRAMEWORK_DISPLAY=".NET Framework 4.7.2"
DOTNET_FRAMEWORK_GROUP=".NETFramework4.7.2"
