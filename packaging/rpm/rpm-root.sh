# The root that rpm installs into, for records.sh: always the scriptlet's
# own "/", since rpm runs scriptlets chrooted into the root it installs and
# sets no variable that names it. Nothing inherited decides it: a DPKG_ROOT
# is dpkg's, which the caller's shell may hand on.
root=
