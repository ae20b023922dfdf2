# The README's minimal host, as the README shows it, for the install tests.
# Sourced; expects a fail function.

# readme_files README FOLDER: writes the README's minimal_host.cpp,
# CMakeLists.txt and build-with-pkg-config.sh into FOLDER.
readme_files() {
    local name
    for name in minimal_host.cpp CMakeLists.txt build-with-pkg-config.sh; do
        awk -v name="$name" '
            $0 == "<!-- file: " name " -->" { wanted = 1; next }
            wanted && /^```/ { if (inside) exit; inside = 1; next }
            inside { print }' "$1" >"$2/$name"
        [[ -s $2/$name ]] || fail "no $name in the README"
    done
}

# expect_minimal_host COMMAND...: runs the host, which must print its two starts.
expect_minimal_host() {
    local output
    output=$("$@" 2>/dev/null | tr -d '\r')
    [[ $output == $'start 1: product JustInstalled, application JustInstalled, first launch\nstart 2: product UsualLaunch, application UsualLaunch' ]] ||
        fail "the minimal host printed: $output"
}
