# The folder of the machine's installation records, which scripts/package
# puts into each maintainer script in place of its #RECORDS# line, so that
# postinst and postrm cannot part on it. DPKG_ROOT alone decides it: dpkg
# sets it, non-empty, only when it runs the scripts chrootless for another
# root. A KESTRIN_MACHINE_RECORDS that the caller's shell passed on (through
# sudo -E, say) must move neither the record that every user trusts nor the
# place that a purge cleans, so nothing the scripts run inherits it, and
# launch-host is given the folder explicitly.
unset KESTRIN_MACHINE_RECORDS
case "${DPKG_ROOT:-}" in
    "" | /*) records="${DPKG_ROOT:-}/var/lib/kestrin" ;;
    *)
        echo "${0##*/}: DPKG_ROOT '$DPKG_ROOT' is not an absolute path" >&2
        exit 1
        ;;
esac
