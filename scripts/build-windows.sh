#!/usr/bin/env bash
# Cross-builds the Windows programs (glimra-convert.exe, glimra-view.exe)
# with mingw-w64 into build/windows/, their zip
# (glimra-view-VERSION-windows-x64.zip) and their installer
# (glimra-view-setup-VERSION.exe). The libraries they decode with are
# cross-compiled from Debian's source packages by scripts/build-windows-deps.sh
# into a cache outside the clone, once per machine (the first time takes a
# while; see README). Installs the cross compiler and Wine (which runs the
# Windows tests) from Debian when they are missing, unless --no-install is
# given.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
if [ "${1:-}" != --no-install ]; then
  scripts/install-deps.sh windows || { echo "build-windows: installing the cross tools failed" >&2; exit 1; }
fi
command -v x86_64-w64-mingw32-g++-posix >/dev/null || {
  echo "build-windows: x86_64-w64-mingw32-g++-posix missing (Debian package g++-mingw-w64-x86-64-posix)" >&2
  exit 1
}
scripts/fetch-windows-sources.sh "${1:-}" || exit 1
JOBS=$jobs scripts/build-windows-deps.sh "$root/build/windows/windows-deps.cmake" || exit 1
cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build/windows -j "$jobs"
