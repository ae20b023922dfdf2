#!/usr/bin/env bash
# Plays the demo product's installers under wine on a fresh wine prefix:
#   check_installer.sh INSTALLERS WINE VERSION_INFO BIN FILE...
# INSTALLERS holds the setup programs, VERSION_INFO is the program that reads
# a version resource back, BIN the folder of the stripped programs and DLLs
# that the installers pack, and FILE... the names of the files that the
# product installs. Every installation writes a new "DateTime" into the
# product store and installs those files with an uninstaller; an update goes where the first
# installation went; the registration tells what Windows lists; the
# uninstaller removes all of it, the product store included; and the
# same for all users, under HKLM.
set -euo pipefail
installers=$1 wine=$2 version_info=$3 bin=$4
shift 4
files=("$@")
fail() { echo "check_installer: $*" >&2; exit 1; }
source "$(dirname "$0")/demo_prefix.sh"

datetime='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\.[0-9]{3}Z$'

# installed UNIX-FOLDER: the packed files, each as the build stripped it,
# and the uninstaller.
installed() {
    local file
    for file in "${files[@]}"; do
        cmp -s "$bin/$file" "$1/$file" || fail "$file is not installed as packed in $1"
    done
    [[ -f $1/uninstall.exe ]] || fail "no uninstaller in $1"
}
# registered KEY FOLDER VERSION: what Windows lists of the installation.
registered() {
    local key=$1 where=$2 version=$3 icon size kb file
    [[ $(value "$key" DisplayName) == 'Kestrin Demo' ]] || fail "$key: no DisplayName"
    [[ $(value "$key" DisplayVersion) == "$version" ]] ||
        fail "$key: DisplayVersion $(value "$key" DisplayVersion), expected $version"
    [[ $(value "$key" Publisher) == Kestrin ]] || fail "$key: Publisher '$(value "$key" Publisher)'"
    [[ $(value "$key" InstallLocation) == "$where" ]] ||
        fail "$key: InstallLocation '$(value "$key" InstallLocation)', expected $where"
    [[ $(value "$key" QuietUninstallString) == "\"$where\\uninstall.exe\" /S" ]] ||
        fail "$key: QuietUninstallString '$(value "$key" QuietUninstallString)'"
    [[ $(value "$key" NoModify) == 0x1 && $(value "$key" NoRepair) == 0x1 ]] ||
        fail "$key: NoModify '$(value "$key" NoModify)', NoRepair '$(value "$key" NoRepair)'"
    icon=$(value "$key" DisplayIcon)
    [[ $icon == "$where\\"*.exe,0 && -f $(unix_path "${icon%,0}") ]] || fail "$key: DisplayIcon '$icon'"
    # The size in KB of what the folder holds, within a KB for each file.
    size=$(value "$key" EstimatedSize)
    [[ $size == 0x* ]] || fail "$key: EstimatedSize '$size' is no DWORD"
    kb=0
    for file in "$(unix_path "$where")"/*; do
        kb=$((kb + $(stat -c %s "$file")))
    done
    kb=$((kb / 1024))
    ((size >= kb - ${#files[@]} - 1 && size <= kb + ${#files[@]} + 1)) ||
        fail "$key: EstimatedSize $((size)) KB, the folder holds $kb KB"
}

# The setup programs' version resources, as Windows reads them.
for version in 1.4.2 1.5.0; do
    for name in "kestrin-demo-$version-setup.exe" "kestrin-demo-$version-machine-setup.exe"; do
        setup_file=$installers/$name
        line=$("$wine" "$version_info" "$("$wine" winepath -w "$setup_file" 2>/dev/null | tr -d '\r')" \
            2>/dev/null | tr -d '\r') || fail "$name has no version resource: $line"
        IFS='|' read -r _ file_version product_version company description original product <<<"$line"
        printf '%-38s %s %s %s %s "%s"\n' "$name" "$file_version" "$product_version" "$company" \
            "$product" "$description"
        [[ $file_version == "$version" && $product_version == "$version" ]] ||
            fail "$name: versions $file_version, $product_version"
        [[ $company == Kestrin && $product == 'Kestrin Demo' && $original == "$name" ]] ||
            fail "$name: company $company, product $product, original file name $original"
        [[ $description == *Setup* ]] || fail "$name: description '$description'"
        # The reader knows no LegalCopyright: the resource's own string table.
        copyright=$(python3 - "$setup_file" <<'PYTHON'
import sys
data = open(sys.argv[1], "rb").read()
key = "LegalCopyright\0".encode("utf-16-le")
at = data.find(key)
if at < 0:
    sys.exit(0)
at += len(key)
at += (4 - at % 4) % 4
end = at
while data[end:end + 2] != b"\0\0":
    end += 2
print(data[at:end].decode("utf-16-le"))
PYTHON
)
        [[ $copyright == Copyright*Kestrin* ]] || fail "$name: LegalCopyright '$copyright'"
    done
done

# For the current user, into a folder of one's own; the update goes there
# too, and writes every file again.
custom='C:\Custom\Demo'
unix_custom=$(unix_path "$custom")
setup 1.4.2 "/D=$custom"
first=$(value "$store" DateTime)
[[ $first =~ $datetime ]] || fail "the installation wrote DateTime '$first'"
installed "$unix_custom"
[[ ! -e $unix_folder ]] || fail "the installation into $custom left files in $folder"
registered "$user_registration" "$custom" 1.4.2

setup 1.4.2
again=$(value "$store" DateTime)
[[ -n $again && $again != "$first" ]] || fail "a reinstallation left DateTime at '$again'"
rm "$unix_custom/${files[0]}"
setup 1.5.0
updated=$(value "$store" DateTime)
[[ -n $updated && $updated != "$again" ]] || fail "an update left DateTime at '$updated'"
installed "$unix_custom"
[[ ! -e $unix_folder ]] || fail "the update went to $folder, not to $custom"
registered "$user_registration" "$custom" 1.5.0

# What the product's starts record goes with the product.
registry add "$store\\Applications\\A" /v IsRun /d true /f >/dev/null 2>&1
uninstall "$custom"
! key_exists "$store" || fail "the uninstaller left $store"
! key_exists "$user_registration" || fail "the uninstaller left its registration"
[[ ! -e $unix_custom ]] || fail "the uninstaller left $custom: $(ls "$unix_custom")"

# Without /D and with no earlier installation, the user's own programs.
setup 1.4.2
[[ $(value "$store" DateTime) =~ $datetime ]] || fail "an installation after the uninstallation wrote no DateTime"
installed "$unix_folder"
registered "$user_registration" "$folder" 1.4.2
# Told with _?= that the product is where it is not, the uninstaller must
# refuse rather than unregister the product.
uninstall_in_place "$folder" 'C:\Custom\Nothing'
[[ $status == 2 ]] || fail "the uninstaller given a folder with no installation exited with $status"
registered "$user_registration" "$folder" 1.4.2
installed "$unix_folder"
uninstall
[[ ! -e $unix_folder ]] || fail "the uninstaller left $folder"
echo "check_installer: for the current user: installed to $custom, reinstalled, updated there, uninstalled, installed to $folder"

# For all users: the machine's record, under HKLM, and the users' own stores
# left to them.
registry add "$store\\Applications\\A" /v IsRun /d true /f >/dev/null 2>&1
machine_setup 1.4.2
first=$(value "$machine_store" DateTime)
[[ $first =~ $datetime ]] || fail "the installation for all users wrote DateTime '$first'"
if [[ $windows_bits == 64 ]]; then
    ! "$wine" reg query "$machine_store" /reg:32 >/dev/null 2>&1 ||
        fail "the installation for all users wrote in the registry's 32-bit view, which the library does not read"
fi
[[ -z $(value "$store" DateTime) ]] || fail "the installation for all users wrote $store"
installed "$unix_machine_folder"
registered "$machine_registration" "$machine_folder" 1.4.2
! key_exists "$user_registration" || fail "the installation for all users registered for the user"
machine_setup 1.5.0
updated=$(value "$machine_store" DateTime)
[[ -n $updated && $updated != "$first" ]] || fail "an update for all users left DateTime at '$updated'"
registered "$machine_registration" "$machine_folder" 1.5.0
uninstall "$machine_folder"
! key_exists "$machine_store" || fail "the uninstaller left $machine_store"
! key_exists "$machine_registration" || fail "the uninstaller left $machine_registration"
[[ ! -e $unix_machine_folder ]] || fail "the uninstaller left $machine_folder"
[[ $(value "$store\\Applications\\A" IsRun) == true ]] || fail "the uninstaller for all users removed the user's $store"
echo "check_installer: for all users ($windows_bits-bit Windows): installed to $machine_folder, updated, uninstalled"
