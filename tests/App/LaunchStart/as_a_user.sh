#!/bin/sh
# Runs a test program as a user who is not root, so that tests which must
# serve every user are seen to: as is when not root, else as "nobody".
# Exits 77 (skipped) when that user cannot reach the program.
set -eu
if [ "$(id -u)" != 0 ]; then exec "$@"; fi
as_nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
if ! $as_nobody test -x "$1"; then
    echo "as_a_user: nobody cannot run $1 here" >&2
    exit 77
fi
exec $as_nobody env HOME=/nonexistent TMPDIR=/tmp "$@"
