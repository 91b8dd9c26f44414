#!/usr/bin/env bash
# Builds the one library the Windows cross build needs that Debian does not ship for mingw-w64,
# Brotli, from Debian's own source package with the mingw-w64 toolchain, and installs its static
# libraries and headers into .deps/mingw64. (GoogleTest builds inside the cross build from
# Debian's sources, and nlohmann-json is header-only from Debian's package.) Nothing of it enters
# the repository. Safe to run again: a stamp file that records the set's version makes a second
# run a no-op.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
prefix="$root/.deps/mingw64"
work="$root/.deps/src"
stamp="$prefix/.built"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
# Raise when the set of libraries or the way they are built changes.
want="brotli for mingw-w64 posix, set 2"

if [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
  exit 0
fi

# apt-get source needs a deb-src entry for the same archive the machine installs from.
src_list=/etc/apt/sources.list.d/zevurir-src.sources
if [[ ! -f "$src_list" ]]; then
  echo "build-windows-deps: adding Debian source entries"
  uris=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  cat >"$src_list" <<SOURCES
Types: deb-src
URIs: ${uris:-http://deb.debian.org/debian}
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -q
fi

rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"
echo "build-windows-deps: fetching Debian's Brotli sources"
# A source entry added on an earlier run may not have been fetched yet: update once and retry.
if ! apt-get source -q brotli >/dev/null 2>&1; then
  apt-get update -q
  apt-get source -q brotli
fi

log="$work/build.log"
# Builds are quiet; a failing step shows its whole log.
quiet() {
  "$@" >>"$log" 2>&1 || {
    cat "$log" >&2
    echo "build-windows-deps: failed: $*" >&2
    exit 1
  }
}

# Only the static libraries. Brotli's build also makes DLLs with import libraries, which a
# linker would prefer, so they are never installed; the static archives get the plain names.
echo "build-windows-deps: brotli"
brotli_src=$(find . -maxdepth 1 -type d -name 'brotli-*' | head -n1)
quiet cmake -S "$brotli_src" -B build-brotli -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZEV_MINGW_PREFIX="$prefix" -DBROTLI_DISABLE_TESTS=ON
quiet cmake --build build-brotli -j "$(nproc)" \
  --target brotlicommon-static brotlidec-static brotlienc-static
mkdir -p "$prefix/include" "$prefix/lib"
cp -r "$brotli_src/c/include/brotli" "$prefix/include/"
for lib in common dec enc; do
  cp "build-brotli/libbrotli${lib}-static.a" "$prefix/lib/libbrotli${lib}.a"
done

# The sources are only needed once.
cd "$root" && rm -rf "$work"
echo "$want" >"$stamp"
echo "build-windows-deps: installed into $prefix"
