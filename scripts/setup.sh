#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12. Safe to run again: it only
# calls apt-get when a package is missing, and the Windows library is built once.
#   setup.sh          everything scripts/test.sh needs
#   setup.sh linux    only what building and running the Linux twin needs (scripts/run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # Toolchain and build
  build-essential cmake ninja-build pkg-config git dpkg-dev
  # Libraries of the Linux twin, the host tools and the tests
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Virtual display, window automation, clipboard and pictures (end-to-end tests, run.sh's screenshot)
  xvfb xauth xdotool xclip x11-utils imagemagick librsvg2-bin icnsutils python3
)
if [[ "${1:-}" != linux ]]; then
  packages+=(
    # Format check and fuzz targets
    clang clang-format
    # Private loopback networks for the end-to-end tests (unshare, ip)
    util-linux iproute2
    # The page side of the Windows host: headless Chromium and the harness's script runner
    chromium nodejs
    # Windows cross build (GoogleTest from Debian's sources) and Wine
    mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    googletest wine wine64
    # The executable's check (tools/pe_check.py) reads it with pefile, its icons with pypng
    python3-pefile python3-png
    # Packages: the Windows installer, the Debian package and their checks; signing the
    # Windows files and the throw-away certificate of its test
    nsis lintian desktop-file-utils appstream osslsigncode openssl
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [[ "${1:-}" != linux ]]; then
  scripts/build-windows-deps.sh
fi
