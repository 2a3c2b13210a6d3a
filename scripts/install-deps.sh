#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that Glimra View needs and that
# are missing. "run": building and running the programs; "test": also the
# tests, sanitizers, fuzzers and the tools the tests compare against;
# "windows": the cross compiler for the Windows programs, Wine to run them
# and the GStreamer plugins through which Wine plays movies, NSIS for their
# installer, rsvg-convert and icotool for their icon, the Debian sources
# of the libraries they build themselves and what builds them (dpkg-source,
# nasm, meson; zlib comes built, as libz-mingw-w64-dev)
# (the test profile includes it).
set -euo pipefail

profile=${1:-run}
run_packages=(
  g++ cmake ninja-build pkg-config
  libjpeg62-turbo-dev libpng-dev libdeflate-dev libtiff-dev libopenjp2-7-dev
  libwebp-dev libheif-dev libdav1d-dev libjxl-dev libgdk-pixbuf-2.0-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core liblcms2-dev
  libfltk1.3-dev libx11-dev libxtst-dev libmpv-dev
  xvfb xauth x11-utils imagemagick
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xdotool x11-xserver-utils openbox netpbm libjpeg-turbo-progs ffmpeg feh imv nsxiv
  desktop-file-utils appstream libxml2-utils xdg-utils libfile-mimeinfo-perl shared-mime-info
  dpkg-dev groff-base
  webp libheif-examples libjxl-tools libavif-bin
  tumbler dbus-daemon libglib2.0-bin libgdk-pixbuf2.0-bin python3-gi gir1.2-gdkpixbuf-2.0
  python3-pil
  colord-data liblcms2-utils
)
# Wine plays movies through GStreamer; it recommends only plugins-good, the
# others are named here (H.264, WMV2 and MPEG-1: libav; ASF: ugly; MPEG
# program streams: bad).
windows_packages=(
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  gstreamer1.0-libav
  nsis librsvg2-bin icoutils
  dpkg-dev nasm meson libz-mingw-w64-dev
)
packages=("${run_packages[@]}")
[ "$profile" = test ] && packages+=("${test_packages[@]}" "${windows_packages[@]}")
[ "$profile" = windows ] && packages=(cmake ninja-build "${windows_packages[@]}")
case $profile in windows | test) "$(dirname "$0")/fetch-windows-sources.sh" ;; esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: not root, installing with sudo: ${missing[*]}" >&2
  sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}" >&2

# A desktop that has just booted runs its own package updates: while another
# apt or dpkg holds the lock, say so once and wait (up to 10 minutes) instead
# of giving up. apt-get update does not wait for the lists lock by itself.
said_waiting=0
apt_waiting() {  # apt-get arguments...
  local err attempt
  err=$(mktemp)
  for attempt in $(seq 120); do
    if DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=5 "$@" >/dev/null 2>"$err"; then
      rm -f "$err"
      return 0
    fi
    grep -Eq 'Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock' "$err" || break
    if [ "$said_waiting" -eq 0 ]; then
      echo "install-deps: another package manager is running; waiting for it to finish (up to 10 minutes)" >&2
      said_waiting=1
    fi
    sleep 5
  done
  cat "$err" >&2
  rm -f "$err"
  return 1
}
apt_waiting update -qq
apt_waiting install -y -qq --no-install-recommends "${missing[@]}"
