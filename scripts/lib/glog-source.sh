# glog's sources from Debian, for the builds that need a glog that Debian
# does not ship: the Windows legs' and the standalone C library's, which
# carries a position-independent static glog inside; and the sources of
# other packages that a build makes for itself (the standalone library's
# CMake).

# The suite's source entries, for `apt-get source`: added once, as one of
# the project's installs (packages.sh), so that its apt-get update takes
# turns with theirs.
GLOG_SOURCES_LIST=/etc/apt/sources.list.d/kestrin-deb-src.sources
glog_enable_sources() {
    [[ -f $GLOG_SOURCES_LIST ]] && return 0
    if [[ $(id -u) -ne 0 ]]; then
        echo "no deb-src entry; as root add one for $(. /etc/os-release; echo "$VERSION_CODENAME")" >&2
        return 1
    fi
    with_packages_lock glog_add_sources
}

glog_add_sources() {
    [[ -f $GLOG_SOURCES_LIST ]] && return 0
    local suite
    suite=$(. /etc/os-release; echo "$VERSION_CODENAME")
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$suite" >"$GLOG_SOURCES_LIST"
    # Without its lists the entry serves nothing: it goes again, and the
    # next run tries anew.
    apt_get_waiting update -qq || { rm -f "$GLOG_SOURCES_LIST"; return 1; }
}

# debian_source PACKAGE [FOLDER]: the Debian sources of PACKAGE (a source
# package), fetched once into FOLDER (build/PACKAGE-src) for every build
# that needs them; sets DEBIAN_SOURCE to their folder, relative to the tree.
debian_source() {
    local package=$1 folder=${2:-build/$1-src}
    DEBIAN_SOURCE=
    if [[ -d $folder ]]; then
        DEBIAN_SOURCE=$(find "$folder" -mindepth 1 -maxdepth 1 -type d -name "$package-*" |
            head -n 1)
    fi
    [[ -n $DEBIAN_SOURCE ]] && return 0
    glog_enable_sources || return 1
    rm -rf "$folder"
    mkdir -p "$folder"
    (cd "$folder" && apt-get source -qq "$package" >/dev/null 2>&1) || true
    DEBIAN_SOURCE=$(find "$folder" -mindepth 1 -maxdepth 1 -type d -name "$package-*" |
        head -n 1)
    if [[ -z $DEBIAN_SOURCE ]]; then
        echo "apt-get source $package gave no sources in $folder" >&2
        return 1
    fi
}

# glog's Debian sources, in build/glog-src; sets GLOG_SOURCE to their folder.
glog_source() {
    debian_source google-glog build/glog-src || return 1
    GLOG_SOURCE=$DEBIAN_SOURCE
}

# glog's own file names are kept relative to its sources (-ffile-prefix-map),
# so that no folder of the build machine is left in its library or in ours.
glog_flags() { echo "-ffile-prefix-map=$PWD/$GLOG_SOURCE=glog"; }
