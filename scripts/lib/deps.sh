# Package lists and a helper that installs what is missing (Debian, as root or with sudo).
# What the web engine's sandbox runs (bubblewrap, and the D-Bus filter for the session bus), which
# the shell switches on: everything that runs the shell installs it, and the .deb depends on it
# (packaging/linux/deb.cmake).
SANDBOX_PACKAGES=(bubblewrap xdg-dbus-proxy)
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libicu-dev
                nlohmann-json3-dev libbrotli-dev libnotify-dev ccache
                libcurl4-openssl-dev libgcrypt20-dev libarchive-dev)
TEST_PACKAGES=(googletest libgtest-dev libgmock-dev clang libclang-rt-dev xvfb xdotool x11-utils wmctrl
               imagemagick chromium dbus openssl openbox curl libnotify-bin libglib2.0-bin
               python3 python3-dbus python3-gi minisign "${SANDBOX_PACKAGES[@]}")
RUN_PACKAGES=(xvfb openbox xdotool x11-utils imagemagick dbus openssl python3 python3-dbus python3-gi
              "${SANDBOX_PACKAGES[@]}")
# The Windows build (cross-compiled with mingw-w64; GoogleTest from Debian's sources) and its
# tests under Wine. The WebView2 SDK and ICU's DLLs (for the tests only) come from NuGet through
# dotnet; python3 writes the WebView2 test fakes' bases from the SDK header; 7z lists what the setup
# program carries.
WINDOWS_BUILD_PACKAGES=(cmake ninja-build pkg-config g++-mingw-w64-x86-64-posix nlohmann-json3-dev
                        libgcrypt-mingw-w64-dev googletest ccache python3)
WINDOWS_TEST_PACKAGES=(wine64 xvfb xauth openssl xdotool p7zip-full)
# The Windows installer (NSIS's makensis, with the amd64 stubs and the System plug-in).
WINDOWS_INSTALLER_PACKAGES=(nsis)
# The Windows MSI: wixl builds it, msibuild (msitools) adds to it, msiinfo reads it back in the tests.
WINDOWS_MSI_PACKAGES=(wixl msitools)
# Authenticode signatures (scripts/build --sign) and their tests' throwaway certificates.
WINDOWS_SIGN_PACKAGES=(osslsigncode openssl)
# icons/generate and its check: SVG rendering, ICO and ICNS writers (and readers).
ICON_PACKAGES=(librsvg2-bin icoutils icnsutils imagemagick)
# scripts/package --deb: CPack's DEB generator takes the dependencies from dpkg-shlibdeps; gzip
# compresses the manual page and the changelog.
PACKAGE_PACKAGES=(dpkg-dev file gzip)
# tests/package/deb-test: a clean Debian root to install the package into, its metadata checks,
# and the display the installed program runs on.
PACKAGE_TEST_PACKAGES=(debootstrap appstream desktop-file-utils xvfb xdotool x11-utils wmctrl openbox util-linux
                       iproute2 openssl lintian)

ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2 ||
        { $sudo apt-get update >&2 && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2; }
}

# dotnet restores the Windows build's NuGet packages; the machines come with the .NET SDK, and
# Debian packages none: a missing SDK is a clear failure rather than a silent skip.
ensure_dotnet() {
    command -v dotnet >/dev/null && return 0
    echo "The Windows build needs the .NET SDK (dotnet) to restore its NuGet packages." >&2
    return 1
}

# Node.js may come from another repository that bundles npm (and conflicts with Debian's npm):
# install Debian's only when the commands are missing.
ensure_node() {
    command -v node >/dev/null && command -v npm >/dev/null && return 0
    ensure_packages nodejs npm
}

ensure_node_modules() {
    ensure_node
    if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
        npm ci --no-audit --no-fund >&2
    fi
}

# Every configuration compiles through ccache; its cache outlives the build folders.
ccache_flags() {
    command -v ccache >/dev/null && echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
}
# Paths relative to the checkout, so clones in other folders share the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
