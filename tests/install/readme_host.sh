# The README's minimal host, as the documentation shows it, for the install
# tests: the program from the README, its two builds from docs/installing.md.
# Sourced; expects a fail function.

# doc_block DOC NAME OUT: writes the fenced block that follows the line
# "<!-- file: NAME -->" in DOC into OUT.
doc_block() {
    awk -v name="$2" '
        $0 == "<!-- file: " name " -->" { wanted = 1; next }
        wanted && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$1" >"$3"
    [[ -s $3 ]] || fail "no $2 in $1"
}

# readme_files SOURCE FOLDER: writes the minimal_host.cpp of the source
# tree at SOURCE, and its CMakeLists.txt and build-with-pkg-config.sh, into
# FOLDER.
readme_files() {
    doc_block "$1/README.md" minimal_host.cpp "$2/minimal_host.cpp"
    local name
    for name in CMakeLists.txt build-with-pkg-config.sh; do
        doc_block "$1/docs/installing.md" "$name" "$2/$name"
    done
}

# expect_minimal_host COMMAND...: runs the host, which must print its two starts.
expect_minimal_host() {
    local output
    output=$("$@" 2>/dev/null | tr -d '\r')
    [[ $output == $'start 1: product JustInstalled, application JustInstalled, first launch\nstart 2: product UsualLaunch, application UsualLaunch' ]] ||
        fail "the minimal host printed: $output"
}

# The lines that the README's start hosts print on a new store and started
# again, launch facts included, with every launch time as timeless reads it.
fresh_line='{"product":"JustInstalled","application":"JustInstalled","firstProductLaunch":true,"firstApplicationLaunch":true,"previousProductVersion":"","previousApplicationVersion":"","productLaunchCount":1,"applicationLaunchCount":1,"firstProductLaunchTime":"TIME","firstApplicationLaunchTime":"TIME","previousProductLaunchTime":"","previousApplicationLaunchTime":"","firstProductVersion":"1.4.2","firstApplicationVersion":"1.4.2","productVersionHistory":["1.4.2"],"firstLaunchOfThisVersion":true,"downgrade":false,"installationRecord":"","installationRecordSource":"none"}'
usual_line='{"product":"UsualLaunch","application":"UsualLaunch","firstProductLaunch":false,"firstApplicationLaunch":false,"previousProductVersion":"1.4.2","previousApplicationVersion":"1.4.2","productLaunchCount":2,"applicationLaunchCount":2,"firstProductLaunchTime":"TIME","firstApplicationLaunchTime":"TIME","previousProductLaunchTime":"TIME","previousApplicationLaunchTime":"TIME","firstProductVersion":"1.4.2","firstApplicationVersion":"1.4.2","productVersionHistory":["1.4.2"],"firstLaunchOfThisVersion":false,"downgrade":false,"installationRecord":"","installationRecordSource":"none"}'

# timeless: standard input with each launch time of the line's form (UTC, to
# the microsecond) read as TIME, and carriage returns dropped: a launch time
# differs from run to run, so only its form can be compared.
timeless() {
    tr -d '\r' | sed -E 's/"((first|previous)(Product|Application)LaunchTime)":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z"/"\1":"TIME"/g'
}

# line_field KEY LINE: the text of KEY in LINE.
line_field() { sed -E 's/.*"'"$1"'":"([^"]*)".*/\1/' <<<"$2"; }

# expect_first_time_kept NAME FIRST SECOND: the first start's launch time
# stays the first launch time and is the second start's previous one.
expect_first_time_kept() {
    local began
    began=$(line_field firstProductLaunchTime "$2")
    [[ $(line_field firstProductLaunchTime "$3") == "$began" &&
       $(line_field previousProductLaunchTime "$3") == "$began" ]] ||
        fail "$1 started again, its launch times are not the first start's: $3"
}
