#!/bin/sh
# launch-host-manual.sh LAUNCH_HOST HELP2MAN OUTPUT.gz: launch-host's manual
# page from its own --help, each command's help included, compressed as
# Debian wants it (gzip -9n: no name or time stamp inside).
set -eu
host=$1 help2man=$2 output=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A command's help as preformatted roff: backslashes doubled into \e, and a
# line that starts with a dot or an apostrophe kept from being a request.
preformatted() {
    printf '.nf\n'
    "$host" "$@" --help | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
    printf '.fi\n'
}

{
    printf '[COMMANDS]\n'
    for command in install start show; do
        printf '.SS "%s"\n' "$command"
        preformatted "$command"
    done
    cat <<'EOF'
[ENVIRONMENT]
.TP
.B XDG_STATE_HOME
Where the per-user stores are by default, by the rule that each
command's
.B \-\-store
names above.
.TP
.B KESTRIN_MACHINE_RECORDS
An absolute folder in place of
.I /var/lib/kestrin
for the machine's installation records, as for a staged root. A relative
value is an error, not the default. Every folder on its way must be root's
and writable by no one else (a sticky folder above it excepted), as must the
records folder, the product's folder and the record themselves.
[FILES]
.TP
.I /var/lib/kestrin/PRODUCT/DateTime
The installation that root recorded for every user of the machine
.RB ( "install \-\-machine" ).
It is trusted only while root owns it and its folders and no one else may
write them.
[EXIT STATUS]
.TP
.B 0
The command did what it was asked.
.TP
.B 1
It failed; one line on standard error tells why.
.TP
.B 2
The command line was wrong.
EOF
} >"$work/include"

"$help2man" --no-info --section=1 --include="$work/include" \
    --name="reference host of the Kestrin launch-type processor" \
    --output="$work/launch-host.1" "$host"
gzip -9n <"$work/launch-host.1" >"$output.new"
mv "$output.new" "$output"
