# The project's version, as CMakeLists.txt's project() gives it: the one
# place where the scripts and the packaging tests read it.
#   project_version [SOURCE]   prints it; SOURCE is the source tree (default .)
project_version() {
    sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "${1:-.}/CMakeLists.txt"
}
