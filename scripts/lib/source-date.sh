# The time that every package's dates and files take, so that the same
# sources give the same packages: SOURCE_DATE_EPOCH when the caller sets it,
# else the last commit's time, else (sources without git's history, or a
# machine without git) the modification time of the project's CMakeLists.txt,
# which no build or test touches, as they touch other files of the tree
# (Python's caches, say). Exported, for the tools that read it (dpkg, CPack,
# rpmbuild, pip).
source_date_epoch() {
    if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
        SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
            SOURCE_DATE_EPOCH=$(stat -c %Y CMakeLists.txt)
    fi
    export SOURCE_DATE_EPOCH
}
