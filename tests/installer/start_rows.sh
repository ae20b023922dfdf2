# The rows of an installer round trip: one start of the installed
# launch-host.exe ($host, under $wine, on $store), its decision's keys
# checked against what the row expects and its launch facts by their form.
# Sourced by the NSIS and MSI round trips, after demo_prefix.sh; $source
# names where the installation record comes from ("user" or "machine"), and
# $row_width how wide a row's label is.
source=user
row_width=${row_width:-40}

# The launch facts as the line gives them after the decision's keys, in
# their order, the installation record the installer's, from $source.
facts_form() {
    local text='"[^"]*"' time='"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z)?"'
    printf '"productLaunchCount":[1-9][0-9]*,"applicationLaunchCount":[1-9][0-9]*,'
    printf '"firstProductLaunchTime":%s,"firstApplicationLaunchTime":%s,' "$time" "$time"
    printf '"previousProductLaunchTime":%s,"previousApplicationLaunchTime":%s,' "$time" "$time"
    printf '"firstProductVersion":%s,"firstApplicationVersion":%s,' "$text" "$text"
    printf '"productVersionHistory":\[%s(,%s)*\],' "$text" "$text"
    printf '"firstLaunchOfThisVersion":(true|false),"downgrade":(true|false),'
    printf '"installationRecord":"[^"]+","installationRecordSource":"%s"' "$source"
}

# start APP VERSION EXPECTED: one start, whose decision's keys must be
# EXPECTED and the launch facts of their form follow them; printed as a row.
start() {
    local line answer
    line=$("$wine" "$host" start --store "$store" --product Demo --app "$1" --version "$2" --json 2>"$work/err" |
        tr -d '\r')
    answer=${line%%,\"productLaunchCount\":*}}
    printf "%-${row_width}s %-4s %-6s %s\n" "$what" "$1" "$2" "$answer"
    [[ $answer == "$3" ]] || fail "expected $3; stderr: $(cat "$work/err")"
    [[ ${line:${#answer}-1} =~ ^,$(facts_form)\}$ ]] || fail "the launch facts of $line"
}

# json PRODUCT APPLICATION FIRST-PRODUCT FIRST-APPLICATION [PREVIOUS-PRODUCT
# [PREVIOUS-APPLICATION]]: a start's decision, as launch-host prints it.
json() {
    printf '{"product":"%s","application":"%s","firstProductLaunch":%s,"firstApplicationLaunch":%s,' \
        "$1" "$2" "$3" "$4"
    printf '"previousProductVersion":"%s","previousApplicationVersion":"%s"}' "${5:-}" "${6:-}"
}
