#!/usr/bin/env bash
# Cross-compiles, with mingw-w64, the libraries the Windows programs decode
# with, from the Debian source packages that scripts/fetch-windows-sources.sh
# fetched (Debian's patches applied by dpkg-source): static libraries only,
# each with no more than its reader needs, so there is no DLL to ship.
# Each library is installed into a prefix of its own in the cache
# (scripts/windows-deps.sh), named after its source version, the cross
# compiler's and the mingw-w64 runtime's versions and a digest of its recipe
# and of the prefixes it builds on: a machine builds each once, whichever
# clone or build folder asks. A library is built in a temporary folder and
# renamed into place only once installed, so an interrupted build never
# leaves a prefix that counts as done.
# Writes OUT (default build/windows/windows-deps.cmake), which names the
# prefixes to cmake/GlimraWindows.cmake; rewritten only when they change.
# Usage: build-windows-deps.sh [OUT [PACKAGE...]] (with PACKAGEs: only those,
# once those they build on are there, and no OUT).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
# shellcheck source=windows-deps.sh
. "$here/windows-deps.sh"
out=${1:-$root/build/windows/windows-deps.cmake}
jobs=${JOBS:-$(nproc)}
cache=$(windows_deps_cache)
triplet=x86_64-w64-mingw32
mkdir -p "$cache"

toolchain_version() {
  local gcc runtime
  gcc=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix 2>/dev/null ||
        "$triplet-gcc-posix" -dumpfullversion)
  runtime=$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev 2>/dev/null || echo unknown)
  echo "mingw-gcc${gcc}-rt${runtime}" | tr -c 'A-Za-z0-9.+\n-' '_'
}
toolchain_key=$(toolchain_version)

# GCC cannot align the stack beyond 16 bytes on Windows, so a spilled AVX
# vector moved with an aligned instruction faults: the assembler turns every
# aligned vector move into an unaligned one (same speed on aligned data).
cflags="-O2 -Wa,-muse-unaligned-vector-move"

write_toolchain() {  # file prefixes...
  local file=$1
  shift
  cat >"$file" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_C_FLAGS_INIT "$cflags")
set(CMAKE_CXX_FLAGS_INIT "$cflags")
set(CMAKE_FIND_ROOT_PATH /usr/$triplet $*)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

write_meson_cross() {  # file
  cat >"$1" <<EOF
[binaries]
c = '$triplet-gcc-posix'
cpp = '$triplet-g++-posix'
ar = '$triplet-ar'
strip = '$triplet-strip'
windres = '$triplet-windres'
nasm = 'nasm'

[built-in options]
c_args = [$(printf "'%s', " $cflags)]

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
}

# cmake_build SOURCE PREFIX [TARGET...] -- CMAKE-ARGS...: configures with the
# toolchain over the prefixes built so far, builds the targets (all when
# none) and installs.
cmake_build() {
  local src=$1 prefix=$2 targets=()
  shift 2
  while [ "$1" != -- ]; do targets+=("$1"); shift; done
  shift
  write_toolchain "$work/toolchain.cmake" "${prefixes[@]}"
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >"$work/configure.log" 2>&1
  if [ ${#targets[@]} -eq 0 ]; then
    cmake --build "$work/build" -j "$jobs" >"$work/build.log"
    cmake --install "$work/build" >"$work/install.log"
  else
    cmake --build "$work/build" -j "$jobs" --target "${targets[@]}" >"$work/build.log"
  fi
}

zlib_include=/usr/$triplet/include
zlib_library=/usr/$triplet/lib/libz.a
zlib_args=(-DZLIB_INCLUDE_DIR=$zlib_include -DZLIB_LIBRARY=$zlib_library)

# unpack DSC FOLDER: the upstream tree with Debian's patches applied.
unpack() {
  (cd "$(dirname "$2")" && dpkg-source --no-check -x "$1" "$(basename "$2")" >"$work/unpack.log" 2>&1)
}

# The recipes: recipe_PACKAGE SOURCE PREFIX.
recipe_libjpeg-turbo() {
  # The codec library with its SIMD code; its command-line tools are not
  # built (the library's targets only) and the headers copied by hand.
  cmake_build "$1" "$2" jpeg-static -- -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
  mkdir -p "$2/lib" "$2/include"
  cp "$work/build/libjpeg.a" "$2/lib/"
  cp "$work/build/jconfig.h" "$1/jpeglib.h" "$1/jmorecfg.h" "$1/jerror.h" "$2/include/"
}
recipe_libpng1.6() {
  cmake_build "$1" "$2" png_static -- -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF "${zlib_args[@]}"
  mkdir -p "$2/lib" "$2/include"
  cp "$work/build/libpng16.a" "$2/lib/libpng.a"
  cp "$1/png.h" "$1/pngconf.h" "$work/build/pnglibconf.h" "$2/include/"
}
recipe_libdeflate() {
  # A plain Makefile in this version: the static library alone.
  make -C "$1" -j "$jobs" CC=$triplet-gcc-posix AR=$triplet-ar CFLAGS="$cflags" libdeflatestatic.lib >"$work/build.log"
  mkdir -p "$2/lib" "$2/include"
  cp "$1/libdeflatestatic.lib" "$2/lib/libdeflate.a"
  cp "$1/libdeflate.h" "$2/include/"
}
recipe_tiff() {
  # What the TIFF reader meets in practice: JPEG, Deflate (through
  # libdeflate) and the codecs built in; no tools, tests or C++ interface.
  cmake_build "$1" "$2" -- -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dcxx=OFF -Djpeg=ON -Dzlib=ON -Dlibdeflate=ON -Dpixarlog=ON -Dold-jpeg=ON -Djpeg12=OFF \
    -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF "${zlib_args[@]}" \
    -DJPEG_INCLUDE_DIR="$(prefix_of libjpeg-turbo)/include" -DJPEG_LIBRARY="$(prefix_of libjpeg-turbo)/lib/libjpeg.a" \
    -DDeflate_INCLUDE_DIR="$(prefix_of libdeflate)/include" \
    -DDeflate_LIBRARY="$(prefix_of libdeflate)/lib/libdeflate.a"
}
recipe_libwebp() {
  cmake_build "$1" "$2" -- -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF
}
recipe_lcms2() {
  # Autotools only; the library alone (its tools would want libjpeg and
  # libtiff).
  (cd "$work/build" && "$1/configure" --host=$triplet CC=$triplet-gcc-posix --prefix="$2" --disable-shared --enable-static \
     --without-jpeg --without-tiff --without-zlib CFLAGS="$cflags" >"$work/configure.log" &&
   make -j "$jobs" -C src >"$work/build.log" && make -C src install >"$work/install.log" &&
   make -C include install >>"$work/install.log")
}
recipe_openjpeg2() {
  cmake_build "$1" "$2" -- -DBUILD_STATIC_LIBS=ON -DBUILD_CODEC=OFF -DBUILD_DOC=OFF -DBUILD_JPIP=OFF \
    -DBUILD_JAVA=OFF -DBUILD_PKGCONFIG_FILES=OFF
}
recipe_libde265() {
  cmake_build "$1" "$2" -- -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
}
recipe_dav1d() {
  write_meson_cross "$work/cross.ini"
  meson setup "$work/build" "$1" --cross-file "$work/cross.ini" --prefix="$2" --libdir=lib \
    --buildtype=release -Ddefault_library=static -Denable_tools=false -Denable_tests=false \
    -Denable_examples=false -Denable_docs=false -Denable_asm=true >"$work/configure.log" 2>&1
  ninja -C "$work/build" -j "$jobs" >"$work/build.log"
  meson install -C "$work/build" >"$work/install.log"
}
recipe_libheif() {
  # HEIC through libde265 and AVIF through dav1d, both built into the static
  # library (no plugin loading); no encoders, examples or pixbuf loader.
  cmake_build "$1" "$2" -- -DWITH_LIBDE265=ON -DWITH_DAV1D=ON -DWITH_LIBDE265_PLUGIN=OFF \
    -DWITH_DAV1D_PLUGIN=OFF -DENABLE_PLUGIN_LOADING=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF \
    -DWITH_X265=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_EXAMPLES=OFF -DWITH_GDK_PIXBUF=OFF \
    -DWITH_FUZZERS=OFF -DWITH_JPEG_DECODER=OFF -DWITH_JPEG_ENCODER=OFF \
    -DCMAKE_C_FLAGS="$cflags -DLIBDE265_STATIC_BUILD" -DCMAKE_CXX_FLAGS="$cflags -DLIBDE265_STATIC_BUILD" \
    -DLIBDE265_INCLUDE_DIR="$(prefix_of libde265)/include" \
    -DLIBDE265_LIBRARY="$(prefix_of libde265)/lib/libde265.a" \
    -DDAV1D_INCLUDE_DIR="$(prefix_of dav1d)/include" -DDAV1D_LIBRARY="$(prefix_of dav1d)/lib/libdav1d.a"
}
recipe_highway() {
  cmake_build "$1" "$2" -- -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF \
    -DHWY_ENABLE_INSTALL=ON -DHWY_SYSTEM_GTEST=OFF
}
recipe_brotli() {
  # The static libraries only, under the names libjxl looks for.
  cmake_build "$1" "$2" brotlicommon-static brotlidec-static brotlienc-static -- -DBROTLI_DISABLE_TESTS=ON
  mkdir -p "$2/lib" "$2/include"
  local lib
  for lib in common dec enc; do cp "$work/build/libbrotli$lib-static.a" "$2/lib/libbrotli$lib.a"; done
  cp -r "$1/c/include/brotli" "$2/include/"
}
recipe_jpeg-xl() {
  # The decoder library and its thread pool only: no encoder, tools,
  # plugins, tests, benchmarks or documents.
  cmake_build "$1" "$2" jxl_dec-static jxl_threads-static -- -DJPEGXL_FORCE_SYSTEM_BROTLI=ON \
    -DJPEGXL_FORCE_SYSTEM_HWY=ON -DJPEGXL_FORCE_SYSTEM_LCMS2=ON -DJPEGXL_ENABLE_TOOLS=OFF \
    -DJPEGXL_ENABLE_BENCHMARK=OFF -DJPEGXL_ENABLE_EXAMPLES=OFF -DJPEGXL_ENABLE_MANPAGES=OFF \
    -DJPEGXL_ENABLE_JNI=OFF -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_OPENEXR=OFF -DJPEGXL_ENABLE_PLUGINS=OFF \
    -DJPEGXL_ENABLE_VIEWERS=OFF -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_FUZZERS=OFF \
    -DJPEGXL_ENABLE_SKCMS=OFF -DJPEGXL_STATIC=OFF -DJPEGXL_ENABLE_TRANSCODE_JPEG=ON \
    -DJPEGXL_ENABLE_COVERAGE=OFF -DJPEGXL_WARNINGS_AS_ERRORS=OFF
  mkdir -p "$2/lib" "$2/include/jxl"
  cp "$work/build/lib/libjxl_dec.a" "$2/lib/"
  cp "$work/build/lib/libjxl_threads.a" "$2/lib/"
  cp "$1"/lib/include/jxl/*.h "$work"/build/lib/include/jxl/*.h "$2/include/jxl/"
}

# What each library builds on, so that a rebuilt one rebuilds those after it.
declare -A builds_on=(
  [tiff]="libjpeg-turbo libdeflate" [libheif]="libde265 dav1d" [jpeg-xl]="highway brotli lcms2")

declare -A prefix
prefix_of() { echo "${prefix[$1]}"; }

# The build machine's own libraries must not be found through pkg-config.
export PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH=

# Each library's folder, in build order: its name holds the digest of the
# folders it builds on.
for package in "${WINDOWS_DEPS_SOURCES[@]}"; do
  dsc=$(windows_deps_dsc "$package")
  [ -n "$dsc" ] || { echo "build-windows-deps: no $package source (scripts/fetch-windows-sources.sh)" >&2; exit 1; }
  declare "dsc_${package//[-.]/_}=$dsc"
  version=$(basename "$dsc" .dsc)
  version=${version#"$package"_}
  digest=$( { declare -f "recipe_$package" unpack cmake_build write_toolchain write_meson_cross; echo "$cflags";
              for dep in ${builds_on[$package]:-}; do echo "${prefix[$dep]}"; done; } | sha1sum | cut -c1-8)
  prefix[$package]=$cache/${package}_$version-$toolchain_key-$digest
done

build() {  # package
  local package=$1 dsc_var=dsc_${1//[-.]/_} dir=${prefix[$1]} dep start failed prefixes=()
  local dsc=${!dsc_var}
  for dep in ${builds_on[$package]:-}; do prefixes+=("${prefix[$dep]}"); done
  echo "build-windows-deps: building $(basename "$dir")" >&2
  start=$SECONDS
  # What an interrupted build of this library left.
  rm -rf "$cache/.build-$package".*
  work=$(mktemp -d "$cache/.build-$package.XXXXXX")
  unpack "$dsc" "$work/src" || { cat "$work/unpack.log" >&2; return 1; }
  mkdir -p "$work/build"
  # A recipe stops at its first failing command.
  set +e
  (set -e; "recipe_$package" "$work/src" "$work/prefix")
  failed=$?
  set -e
  if [ $failed -ne 0 ]; then
    echo "build-windows-deps: $package failed; the end of its logs:" >&2
    tail -n 30 "$work"/*.log >&2
    return 1
  fi
  # Installed under its temporary name (nothing in it may name that
  # folder: pkg-config and CMake files are not used from here), then renamed
  # in one step.
  mv -T "$work/prefix" "$dir"
  rm -rf "$work"
  echo "build-windows-deps: $package built in $((SECONDS - start)) s" >&2
}

# Each library under a lock of its own: two builds at once (two clones, two
# tests) never build one library twice; while another holds a library, this
# one goes on with those that do not wait for it.
pending=("${@:2}")
[ ${#pending[@]} -gt 0 ] || pending=("${WINDOWS_DEPS_SOURCES[@]}")
while [ ${#pending[@]} -gt 0 ]; do
  left=()
  for package in "${pending[@]}"; do
    [ -d "${prefix[$package]}" ] && continue
    ready=1
    for dep in ${builds_on[$package]:-}; do [ -d "${prefix[$dep]}" ] || ready=; done
    exec {lock}>"$cache/.$package.lock"
    if [ -n "$ready" ] && flock -n "$lock"; then
      [ -d "${prefix[$package]}" ] || build "$package" || exit 1
    else
      left+=("$package")
    fi
    exec {lock}>&-
  done
  [ ${#left[@]} -eq ${#pending[@]} ] && sleep 5
  pending=("${left[@]}")
done
[ $# -gt 1 ] && exit 0

mkdir -p "$(dirname "$out")"
{
  echo "# Made by scripts/build-windows-deps.sh: the prefix of each library."
  for package in "${WINDOWS_DEPS_SOURCES[@]}"; do echo "set(GLIMRA_PREFIX_$package \"${prefix[$package]}\")"; done
} >"$out.new"
if cmp -s "$out.new" "$out"; then rm -f "$out.new"; else mv -f "$out.new" "$out"; fi
