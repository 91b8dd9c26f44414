#!/usr/bin/env bash
# Builds the libraries that the Windows cross build needs (Brotli, GoogleTest, nlohmann-json)
# from Debian's own source packages with the mingw-w64 toolchain, and installs them as static
# libraries into .deps/mingw64. Nothing of it enters the repository. Safe to run again: a stamp
# file that records the set's version makes a second run a no-op.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
prefix="$root/.deps/mingw64"
work="$root/.deps/src"
stamp="$prefix/.built"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
# Raise when the set of libraries or the way they are built changes.
want="brotli googletest nlohmann-json3 for mingw-w64 posix, set 1"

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
echo "build-windows-deps: fetching Debian sources"
# A source entry added on an earlier run may not have been fetched yet: update once and retry.
if ! apt-get source -q brotli googletest nlohmann-json3 >/dev/null 2>&1; then
  apt-get update -q
  apt-get source -q brotli googletest nlohmann-json3
fi

jobs=$(nproc)
log="$work/build.log"
# Builds are quiet; a failing step shows its whole log.
quiet() {
  "$@" >>"$log" 2>&1 || {
    cat "$log" >&2
    echo "build-windows-deps: failed: $*" >&2
    exit 1
  }
}
cross=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DZEV_MINGW_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix")

# Brotli: only the static libraries. Its build also makes DLLs with import libraries, which a
# linker would prefer, so they are never installed; the static archives get the plain names.
echo "build-windows-deps: brotli"
brotli_src=$(find . -maxdepth 1 -type d -name 'brotli-*' | head -n1)
quiet cmake -S "$brotli_src" -B build-brotli "${cross[@]}" -DBROTLI_DISABLE_TESTS=ON
quiet cmake --build build-brotli -j "$jobs" --target brotlicommon-static brotlidec-static brotlienc-static
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
cp -r "$brotli_src/c/include/brotli" "$prefix/include/"
brotli_version=${brotli_src#./brotli-}
for lib in common dec enc; do
  cp "build-brotli/libbrotli${lib}-static.a" "$prefix/lib/libbrotli${lib}.a"
  requires=""
  [[ $lib != common ]] && requires="Requires.private: libbrotlicommon"
  cat >"$prefix/lib/pkgconfig/libbrotli${lib}.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libbrotli${lib}
Description: Brotli ${lib} library (static, Windows x64)
Version: ${brotli_version}
Libs: -L\${libdir} -lbrotli${lib}
${requires}
Cflags: -I\${includedir}
PC
done
# libbrotlidec needs libbrotlicommon after it on the link line.
sed -i 's/^Libs: .*-lbrotlidec$/& -lbrotlicommon/' "$prefix/lib/pkgconfig/libbrotlidec.pc"
sed -i 's/^Libs: .*-lbrotlienc$/& -lbrotlicommon/' "$prefix/lib/pkgconfig/libbrotlienc.pc"

echo "build-windows-deps: googletest"
gtest_src=$(find . -maxdepth 1 -type d -name 'googletest-*' | head -n1)
quiet cmake -S "$gtest_src" -B build-gtest "${cross[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON \
  -Dgtest_disable_pthreads=OFF -DINSTALL_GTEST=ON
quiet cmake --build build-gtest -j "$jobs"
quiet cmake --install build-gtest

echo "build-windows-deps: nlohmann-json (headers)"
json_src=$(find . -maxdepth 1 -type d -name 'nlohmann-json3-*' | head -n1)
quiet cmake -S "$json_src" -B build-json "${cross[@]}" -DJSON_BuildTests=OFF -DJSON_Install=ON
quiet cmake --install build-json

# The sources are only needed once.
cd "$root" && rm -rf "$work"
echo "$want" >"$stamp"
echo "build-windows-deps: installed into $prefix"
