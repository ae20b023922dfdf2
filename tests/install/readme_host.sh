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
