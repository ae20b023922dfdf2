# The compiler flag that keeps the build machine's folders out of what is
# shipped: source files are named relative to the tree, as kestrin/..., in
# file names and debugging information alike, and so are the build
# folders below it. A build folder elsewhere (BUILD) is named build/.
#   prefix_map_flags [BUILD]
prefix_map_flags() {
    local flags="-ffile-prefix-map=$PWD=kestrin"
    [[ -n ${1:-} && $1 != "$PWD"/* ]] && flags+=" -ffile-prefix-map=$1=build"
    echo "$flags"
}
