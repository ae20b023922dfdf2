# The third-party notices that every package carrying third-party code
# carries: notices_write FOLDER KIND... writes FOLDER/THIRD-PARTY-NOTICES.txt
# for a package holding binaries of each KIND (packaging/notices/parts), one
# notice for each part that they carry, with the part's licence in full as
# the build machine has it: glog's from the sources that the standalone
# library and the Windows builds were built from (glog-source.sh), the
# system glog's Debian copyright file for the Debian and RPM packages,
# SQLite's dedication from its header, and the Debian copyright files of the
# compilers and of mingw-w64, with the GPL that GCC's exception adds to.
# The Windows archives' notices have Windows' line ends.
NOTICES_DIR=packaging/notices
NOTICES_FILE=THIRD-PARTY-NOTICES.txt
source scripts/lib/packages.sh
source scripts/lib/version.sh
source scripts/lib/glog-source.sh

# notices_parts KIND...: the parts that packages of these kinds carry, in the
# list's order, each once.
notices_parts() {
    local keyword kinds part text kind
    while read -r keyword kinds part text; do
        [[ $keyword == in ]] || continue
        for kind in "$@"; do
            [[ ,$kinds, == *,"$kind",* ]] && echo "$part"
        done
    done <"$NOTICES_DIR/parts" | awk '!seen[$0]++'
}

# notices_carry PART KIND...: whether a package of these kinds carries PART.
# (Read whole before it is matched, so that no reader ends on a closed pipe.)
notices_carry() {
    local part=$1 parts
    shift
    parts=$(notices_parts "$@")
    grep -qx -- "$part" <<<"$parts"
}

# notices_licence PART KIND: the licence text of PART as a package of KIND
# carries it.
notices_licence() {
    local gcc
    case $1:$2 in
        glog:system) cat /usr/share/doc/libgoogle-glog-dev/copyright ;;
        glog:*)
            glog_source || return 1
            cat "$GLOG_SOURCE/COPYING"
            ;;
        # The header's head comment, the dedication, without its comment marks.
        sqlite:*) sed -n '2,/^\*\*\*\*/p' /usr/include/sqlite3.h | sed -e '$d' -e 's/^\*\* \{0,1\}//' ;;
        gcc:linux | gcc:system)
            gcc=$(g++ -dumpversion | cut -d. -f1)
            cat "/usr/share/doc/gcc-$gcc-base/copyright"
            ;;
        gcc:*) cat /usr/share/doc/gcc-mingw-w64-base/copyright ;;
        mingw:*) cat /usr/share/doc/mingw-w64-common/copyright ;;
        *) echo "notices: no licence text for $1 in a $2 package" >&2; return 1 ;;
    esac
}

# notices_write FOLDER KIND...: FOLDER/THIRD-PARTY-NOTICES.txt for a package
# that holds binaries of each KIND.
notices_write() {
    local folder=$1 version part kind keyword kinds named text file texts
    shift
    version=$(project_version)
    file=$folder/$NOTICES_FILE
    {
        sed "s/@VERSION@/$version/" "$NOTICES_DIR/header.txt"
        for part in $(notices_parts "$@"); do
            echo
            cat "$NOTICES_DIR/$part.txt"
            while read -r keyword kinds named text; do
                [[ $keyword == in && $named == "$part" ]] || continue
                for kind in "$@"; do
                    [[ ,$kinds, == *,"$kind",* ]] && echo "Carried by: $text."
                done
            done <"$NOTICES_DIR/parts"
            echo
            # One text for each kind whose text differs: the compilers of
            # Linux and of Windows have copyright files of their own.
            texts=()
            for kind in "$@"; do
                notices_carry "$part" "$kind" || continue
                text=$(notices_licence "$part" "$kind") || return 1
                [[ -n $text ]] || { echo "notices: $part's licence text is empty" >&2; return 1; }
                [[ " ${texts[*]@Q} " == *" ${text@Q} "* ]] && continue
                texts+=("$text")
                printf '%s\n' "$text"
            done
        done
        # The GPL in full, but where the system's own GCC run-time, which
        # the Debian and RPM packages load, has it: Debian's copyright
        # files refer to it.
        if notices_carry gcc "$@"; then
            printf '\nGNU General Public License version 3\n------------------------------------\n'
            printf 'The licence that the GCC Runtime Library Exception above adds to.\n\n'
            if [[ " $* " == " system " ]]; then
                printf '%s\n' "On Debian systems it is in /usr/share/common-licenses/GPL-3;" \
                    "elsewhere it comes with the licence files of the system's libstdc++."
            else
                cat /usr/share/common-licenses/GPL-3
            fi
        fi
    } >"$file.new" || { rm -f "$file.new"; return 1; }
    [[ " $* " == *" zip-"* ]] && sed -i 's/$/\r/' "$file.new"
    mv "$file.new" "$file"
}
