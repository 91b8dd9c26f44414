#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12. Safe to run again: it only
# calls apt-get when a package is missing, and the Windows libraries are built once.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # Toolchain and build
  build-essential cmake ninja-build pkg-config clang clang-format git dpkg-dev
  # Libraries of the Linux twin, the host tools and the tests
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Virtual display, window automation and pictures for the end-to-end tests
  xvfb xauth xdotool x11-utils imagemagick librsvg2-bin icnsutils python3
  # Windows cross build and Wine
  mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  # Packages: the Windows installer, the Debian package and their checks
  nsis lintian desktop-file-utils appstream
)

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

if [[ "${ZEV_SKIP_WINDOWS:-}" != 1 && -x scripts/build-windows-deps.sh ]]; then
  scripts/build-windows-deps.sh
fi
