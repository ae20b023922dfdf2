# The folder of the machine's installation records, which scripts/package
# and scripts/package-rpm put into each maintainer script in place of its
# #RECORDS# line, after the piece that sets `root` from what that script's
# package manager says (dpkg-root.sh, rpm/rpm-root.sh), so that the scripts
# that install and those that purge cannot part on it. A
# KESTRIN_MACHINE_RECORDS that the caller's shell passed on (through sudo
# -E, say) must move neither the record that every user trusts nor the
# place that a purge cleans, so nothing the scripts run inherits it, and
# launch-host is given the folder explicitly.
unset KESTRIN_MACHINE_RECORDS
records="$root/var/lib/kestrin"
