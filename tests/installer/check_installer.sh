#!/usr/bin/env bash
# Plays the demo product's installers (in $1) under wine ($2) on a fresh wine
# prefix: every installation writes a new "DateTime" into the product store,
# files land under %LOCALAPPDATA%\Programs\Kestrin Demo with an uninstaller,
# and the uninstaller removes all of it, the product store included.
set -euo pipefail
installers=$1 wine=$2
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fail() { echo "check_installer: $*" >&2; exit 1; }

"$wine" wineboot --init >/dev/null 2>&1
wineserver -w
store='HKCU\Software\Kestrin\Demo'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KestrinDemo'
folder=$("$wine" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')'\Programs\Kestrin Demo'
unix_folder=$("$wine" winepath -u "$folder" 2>/dev/null | tr -d '\r')

# The value of NAME under KEY, or nothing.
value() {
    "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
run() {
    "$wine" "$@" >/dev/null 2>&1
    wineserver -w
}

run "$installers/kestrin-demo-1.4.2-setup.exe" /S
first=$(value "$store" DateTime)
[[ $first =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\.[0-9]{3}Z$ ]] ||
    fail "the installation wrote DateTime '$first'"
for file in LaunchTypeProcessor.dll KestrinVersion.dll libstdc++-6.dll libgcc_s_dw2-1.dll \
    libwinpthread-1.dll libglog.dll uninstall.exe; do
    [[ -f $unix_folder/$file ]] || fail "$file is not installed in $folder"
done
[[ $(value "$uninstall_key" DisplayVersion) == 1.4.2 ]] || fail "no uninstaller registered"

run "$installers/kestrin-demo-1.4.2-setup.exe" /S
again=$(value "$store" DateTime)
[[ -n $again && $again != "$first" ]] || fail "a reinstallation left DateTime at '$again'"
run "$installers/kestrin-demo-1.5.0-setup.exe" /S
updated=$(value "$store" DateTime)
[[ -n $updated && $updated != "$again" ]] || fail "an update left DateTime at '$updated'"
[[ $(value "$uninstall_key" DisplayVersion) == 1.5.0 ]] || fail "the update is not registered"

# What the product's starts record goes with the product.
"$wine" reg add "$store\\Applications\\A" /v IsRun /d true /f >/dev/null 2>&1
run "$unix_folder/uninstall.exe" /S
! "$wine" reg query "$store" >/dev/null 2>&1 || fail "the uninstaller left $store"
! "$wine" reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstaller left its registration"
[[ ! -e $unix_folder ]] || fail "the uninstaller left $folder: $(ls "$unix_folder")"

run "$installers/kestrin-demo-1.4.2-setup.exe" /S
[[ -n $(value "$store" DateTime) ]] || fail "an installation after the uninstallation wrote no DateTime"
echo "check_installer: installed, reinstalled, updated, uninstalled and installed again under wine"
