#!/usr/bin/env bash
# Plays the demo product's installers (in $1) under wine ($2) on a fresh wine
# prefix: every installation writes a new "DateTime" into the product store,
# files land under %LOCALAPPDATA%\Programs\Kestrin Demo with an uninstaller,
# and the uninstaller removes all of it, the product store included.
set -euo pipefail
installers=$1 wine=$2
fail() { echo "check_installer: $*" >&2; exit 1; }
source "$(dirname "$0")/demo_prefix.sh"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KestrinDemo'

# The value of NAME under KEY, or nothing.
value() {
    "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

setup 1.4.2
first=$(value "$store" DateTime)
[[ $first =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\.[0-9]{3}Z$ ]] ||
    fail "the installation wrote DateTime '$first'"
for file in LaunchTypeProcessor.dll KestrinVersion.dll libstdc++-6.dll libgcc_s_dw2-1.dll \
    libwinpthread-1.dll libglog.dll uninstall.exe; do
    [[ -f $unix_folder/$file ]] || fail "$file is not installed in $folder"
done
[[ $(value "$uninstall_key" DisplayVersion) == 1.4.2 ]] || fail "no uninstaller registered"

setup 1.4.2
again=$(value "$store" DateTime)
[[ -n $again && $again != "$first" ]] || fail "a reinstallation left DateTime at '$again'"
setup 1.5.0
updated=$(value "$store" DateTime)
[[ -n $updated && $updated != "$again" ]] || fail "an update left DateTime at '$updated'"
[[ $(value "$uninstall_key" DisplayVersion) == 1.5.0 ]] || fail "the update is not registered"

# What the product's starts record goes with the product.
"$wine" reg add "$store\\Applications\\A" /v IsRun /d true /f >/dev/null 2>&1
uninstall
! "$wine" reg query "$store" >/dev/null 2>&1 || fail "the uninstaller left $store"
! "$wine" reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstaller left its registration"
[[ ! -e $unix_folder ]] || fail "the uninstaller left $folder: $(ls "$unix_folder")"

setup 1.4.2
[[ -n $(value "$store" DateTime) ]] || fail "an installation after the uninstallation wrote no DateTime"
echo "check_installer: installed, reinstalled, updated, uninstalled and installed again under wine"
