# The root that dpkg installs into, for records.sh: DPKG_ROOT alone decides
# it. dpkg always sets it, non-empty only when it runs the scripts
# chrootless for another root.
case "${DPKG_ROOT:-}" in
    "" | /*) root="${DPKG_ROOT:-}" ;;
    *)
        echo "${0##*/}: DPKG_ROOT '$DPKG_ROOT' is not an absolute path" >&2
        exit 1
        ;;
esac
