# A fresh wine prefix in which to play the demo product, for the installer
# tests. Sourced once `installers` and `wine` are set. Gives the product
# store's key, the product's folder (Windows and Unix forms), and setup
# VERSION and uninstall, which return once wine has finished.
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
"$wine" wineboot --init >/dev/null 2>&1
wineserver -w

store='HKCU\Software\Kestrin\Demo'
folder=$("$wine" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')'\Programs\Kestrin Demo'
unix_folder=$("$wine" winepath -u "$folder" 2>/dev/null | tr -d '\r')

setup() {
    "$wine" "$installers/kestrin-demo-$1-setup.exe" /S >/dev/null 2>&1
    wineserver -w
}
uninstall() {
    "$wine" "$unix_folder/uninstall.exe" /S >/dev/null 2>&1
    wineserver -w
}
