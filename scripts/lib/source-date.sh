# The time that every package's dates and files take, so that the same
# sources give the same packages: SOURCE_DATE_EPOCH when the caller sets it,
# else the last commit's time, else (sources without git's history, or a
# machine without git) the newest modification time among the tree's files.
# Exported, for the tools that read it (dpkg, CPack, rpmbuild, pip).
source_date_epoch() {
    if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
        SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
            SOURCE_DATE_EPOCH=$(find . \( -path ./build -o -path ./.git -o -name node_modules \) -prune \
                -o -type f -printf '%T@\n' | sort -n | tail -n 1 | cut -d . -f 1)
    fi
    export SOURCE_DATE_EPOCH
}
