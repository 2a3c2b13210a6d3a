# Sourced by the Windows tests: the Windows build, and a fresh Wine prefix of
# their own, removed on exit with the Wine server that served it.

# wine_require_tools: exit 77 (ctest's skip) when the cross compiler or Wine
# is missing; scripts/test.sh installs both.
wine_require_tools() {
  local tool
  for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool missing (scripts/install-deps.sh windows installs the cross tools and Wine)"
      exit 77
    fi
  done
}

# wine_build ROOT: builds (or brings up to date) ROOT/build/windows; one
# test at a time, as ctest may start two of them together.
wine_build() {
  mkdir -p "$1/build"
  flock "$1/build/windows.lock" "$1/scripts/build-windows.sh" --no-install >/dev/null ||
    { echo "the Windows build failed" >&2; exit 1; }
}

wine_prefix=
wine_cleanup() {
  if [ -n "$wine_prefix" ] && [ -d "$wine_prefix" ]; then
    WINEPREFIX=$wine_prefix wineserver -k >/dev/null 2>&1
    WINEPREFIX=$wine_prefix wineserver -w >/dev/null 2>&1
    rm -rf "$wine_prefix"
  fi
}

# wine_start: a new 64-bit prefix, no window-manager wait at window closes,
# and a Wine server kept running so that each program starts in well under
# a second. Any output of the server goes nowhere: it outlives the calls.
# Movies: Wine's OpenGL in a child window never reaches Xvfb's screen, so
# its Direct3D draws through GDI; without a sound driver DirectShow plays the
# picture of a file with sound (and says it rendered it partly).
wine_start() {
  export LANG=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  wine_prefix=$(mktemp -d)
  export WINEPREFIX=$wine_prefix
  wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d gdi /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f >/dev/null 2>&1
  wineserver -w
  wineserver -p >/dev/null 2>&1 </dev/null
}
