# Everything a Windows leg needs: the cross compiler, wine, and glog and
# GoogleTest built for the target from Debian's sources into a prefix in the
# build tree (cached: a second run builds nothing; glog's sources are fetched
# once for both legs). The 32-bit leg is the default; `win32_select x86_64`
# picks the 64-bit one, whose wine prefix runs 32-bit programs beside the
# 64-bit ones.
source "$(dirname "${BASH_SOURCE[0]}")/glog-source.sh"

win32_select() {
    WIN32_ARCH=$1
    case $WIN32_ARCH in
        i686) WIN32_DEPS=build/win32-deps ;;
        x86_64) WIN32_DEPS=build/win64-deps ;;
        *) echo "win32_select: i686 or x86_64, not $WIN32_ARCH" >&2; return 2 ;;
    esac
    WIN32_PREFIX=$WIN32_DEPS/prefix
    WIN32_TOOLCHAIN=cmake/toolchains/$WIN32_ARCH-w64-mingw32.cmake
}
win32_select i686

win32_install_packages() {
    require_packages "${WINDOWS_PACKAGES[@]}"
}


# win32_build_glog shared|static: builds glog for the target in that form,
# once per leg: a leg that has it builds nothing. Shared into the prefix, so
# that the module and its host share one logging state; static into a prefix
# of its own, for the C interface's DLL, which carries glog inside so that a
# host of another compiler ships that one DLL alone.
win32_build_glog() {
    local form=$1 prefix shared
    case $form in
        shared) prefix=$WIN32_PREFIX shared=ON ;;
        static) prefix=$WIN32_PREFIX/static shared=OFF ;;
        *) echo "win32_build_glog: shared or static, not $form" >&2; return 2 ;;
    esac
    [[ -f $prefix/.glog-built-mapped ]] && return 0
    glog_source || return 1
    local build=$WIN32_DEPS/glog-$form-build
    rm -rf "$build"
    cmake -S "$GLOG_SOURCE" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/$WIN32_TOOLCHAIN" \
        -DCMAKE_CXX_FLAGS="$(glog_flags)" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PWD/$prefix" \
        -DBUILD_SHARED_LIBS=$shared -DWITH_GFLAGS=OFF -DWITH_UNWIND=OFF -DWITH_GTEST=OFF \
        -DBUILD_TESTING=OFF -DWITH_PKGCONFIG=OFF >/dev/null
    cmake --build "$build" -j "${KESTRIN_JOBS:-$(nproc)}" >/dev/null
    cmake --install "$build" >/dev/null
    touch "$prefix/.glog-built-mapped"
}

win32_build_googletest() {
    [[ -f $WIN32_PREFIX/.googletest-built ]] && return 0
    rm -rf "$WIN32_DEPS/googletest-build"
    cmake -S /usr/src/googletest -B "$WIN32_DEPS/googletest-build" \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/$WIN32_TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PWD/$WIN32_PREFIX" -DBUILD_GMOCK=ON >/dev/null
    cmake --build "$WIN32_DEPS/googletest-build" -j "${KESTRIN_JOBS:-$(nproc)}" >/dev/null
    cmake --install "$WIN32_DEPS/googletest-build" >/dev/null
    touch "$WIN32_PREFIX/.googletest-built"
}

# CLI11 is header-only: the build host's copy serves, in a folder of its own
# so that the cross compiler sees none of the host's other headers.
win32_link_cli11() {
    mkdir -p "$WIN32_PREFIX/include"
    ln -sfn /usr/include/CLI "$WIN32_PREFIX/include/CLI"
    ln -sfn /usr/include/nlohmann "$WIN32_PREFIX/include/nlohmann"
}

win32_prepare() {
    win32_install_packages
    win32_build_glog shared
    win32_build_glog static
    win32_build_googletest
    win32_link_cli11
}
