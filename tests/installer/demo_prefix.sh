# A fresh wine prefix in which to play the demo product, for the installer
# tests. Sourced once `installers` and `wine` are set; WINEARCH (win32 or
# win64) says which Windows the prefix is, and DEMO_BITS (32 or 64) which
# build the installers are of. Gives the product store's key, the product's
# folders for the current user and for all users (Windows and Unix forms),
# and the steps below, which return once wine has finished.
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
"$wine" wineboot --init >/dev/null 2>&1
wineserver -w

store='HKCU\Software\Kestrin\Demo'
machine_store='HKLM\Software\Kestrin\Demo'
user_registration='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KestrinDemo'
machine_registration='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KestrinDemo'
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
folder=$("$wine" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')'\Programs\Kestrin Demo'
unix_folder=$(unix_path "$folder")
# A 64-bit Windows keeps 32-bit programs apart, in Program Files (x86).
if [[ -d $WINEPREFIX/drive_c/windows/syswow64 ]]; then
    windows_bits=64
else
    windows_bits=32
fi
if [[ ${DEMO_BITS:-32} == 32 && $windows_bits == 64 ]]; then
    machine_folder='C:\Program Files (x86)\Kestrin Demo'
else
    machine_folder='C:\Program Files\Kestrin Demo'
fi
unix_machine_folder=$(unix_path "$machine_folder")

# run PROGRAM ARGUMENT...: sets `status` to its exit code.
run() {
    status=0
    "$wine" "$@" >/dev/null 2>&1 || status=$?
    wineserver -w
}
# setup VERSION [ARGUMENT...], machine_setup VERSION [ARGUMENT...]: a silent
# installation for the current user, or for all users, that must succeed.
setup() {
    local version=$1
    shift
    run "$installers/kestrin-demo-$version-setup.exe" /S "$@"
    [[ $status == 0 ]] || fail "the $version installer exited with $status"
}
machine_setup() {
    local version=$1
    shift
    run "$installers/kestrin-demo-$version-machine-setup.exe" /S "$@"
    [[ $status == 0 ]] || fail "the $version installer for all users exited with $status"
}
# uninstall [FOLDER]: the uninstaller as Windows runs it, from a copy of
# itself that it leaves running, so that its own exit code says nothing.
uninstall() {
    "$wine" "${1:-$folder}\\uninstall.exe" /S >/dev/null 2>&1 || true
    wineserver -w
}
# uninstall_in_place FOLDER [INSTALLATION]: the uninstaller in FOLDER run
# where it is, with `_?=` (FOLDER, or INSTALLATION), which then is the one
# process and exits with its own code (in `status`). The folder must follow
# unquoted, or the uninstaller takes `_?=` for no option of its own, and
# wine quotes an argument with a space: a batch file passes the line as is.
uninstall_in_place() {
    printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%errorlevel%%\r\n' "$1" "${2:-$1}" \
        >"$work/uninstall.bat"
    status=0
    "$wine" cmd /c "$("$wine" winepath -w "$work/uninstall.bat" 2>/dev/null | tr -d '\r')" >/dev/null 2>&1 ||
        status=$?
}
# The registry as the library sees it: in its 64-bit view on a 64-bit
# Windows, which wine's reg does not take by itself. registry COMMAND KEY
# [ARGUMENT...]; key_exists KEY; value KEY NAME, which gives the value of
# NAME under KEY, or nothing.
registry() {
    "$wine" reg "$@" /reg:64
}
key_exists() {
    registry query "$1" >/dev/null 2>&1
}
value() {
    registry query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
