# require_packages NAME...: installs the Debian packages that are missing
# (as root), or names the commands that would (as anyone else) and fails.
# A NAME:i386 package brings the i386 architecture with it.
require_packages() {
    local missing=() package
    for package in "$@"; do
        if [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) != *'install ok installed'* ]]; then
            missing+=("$package")
        fi
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0

    local foreign=false
    [[ " ${missing[*]}" == *:i386* ]] && ! grep -qx i386 <<<"$(dpkg --print-foreign-architectures)" &&
        foreign=true
    if [[ $(id -u) -ne 0 ]]; then
        echo "missing packages; install them with:" >&2
        $foreign && echo "  sudo dpkg --add-architecture i386" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
    echo "installing ${missing[*]}" >&2
    $foreign && dpkg --add-architecture i386
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The packages that every build of the project and its tests need (strace:
# the tests that fail or kill a chosen system call).
BUILD_PACKAGES=(cmake make g++ pkg-config libgoogle-glog-dev libgtest-dev libgmock-dev
    libsqlite3-dev libcli11-dev nlohmann-json3-dev libbenchmark-dev util-linux strace
    python3 python3-venv python3-pip python3-setuptools python3-wheel mono-mcs mono-runtime)

# What the Windows legs and package need beside mingw-w64: LLVM's dlltool for
# the MSVC import library, clang and lld-link for the test host built as an
# MSVC toolchain builds it, zip for the package's archives.
WINDOWS_MSVC_PACKAGES=(llvm clang lld zip)

# What the demo product's other installers need: wixl builds its MSIs and
# msitools' msiinfo reads them back; rpm (rpmbuild with it) makes and plays
# its RPM packages, which rpmlint checks.
MSI_PACKAGES=(wixl msitools)
RPM_PACKAGES=(rpm rpmlint)

# What the NuGet package needs beside mono: zip makes the .nupkg, file checks
# the libraries it carries, unzip and Debian's nuget client take it apart and
# install it in its tests.
NUGET_PACKAGES=(zip unzip nuget file)

# What the npm package is made and tested with: Node.js, whose npm packs it
# and installs it with koffi from the npm registry. Debian's npm package is
# needed only where the nodejs package brings no npm of its own.
NPM_PACKAGES=(nodejs)
