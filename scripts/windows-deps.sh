# Sourced by scripts/fetch-windows-sources.sh and scripts/build-windows-deps.sh:
# which Debian source packages the Windows build compiles, and where they
# and their built prefixes are kept.

# The source packages, in build order (each after those it builds on), with
# the Linux build's package whose version each one follows.
WINDOWS_DEPS_SOURCES=(libjpeg-turbo libpng1.6 libdeflate tiff libwebp lcms2 openjpeg2
                      libde265 dav1d libheif highway brotli jpeg-xl)
declare -A WINDOWS_DEPS_LINUX=(
  [libjpeg-turbo]=libjpeg62-turbo-dev [libpng1.6]=libpng-dev [libdeflate]=libdeflate-dev
  [tiff]=libtiff-dev [libwebp]=libwebp-dev [lcms2]=liblcms2-dev [openjpeg2]=libopenjp2-7-dev
  [libde265]=libde265-dev [dav1d]=libdav1d-dev [libheif]=libheif-dev [highway]=libhwy-dev
  [brotli]=libbrotli-dev [jpeg-xl]=libjxl-dev)

# Outside the clone, so that every clone and every fresh build folder of a
# machine shares one build of each library.
windows_deps_cache() {
  echo "${GLIMRA_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/glimra-view/windows-deps}"
}

# windows_deps_linux_version PACKAGE: the source version (with its epoch) of
# the Linux library, installed or else the archive's candidate; empty when
# neither is known.
windows_deps_linux_version() {
  local binary=${WINDOWS_DEPS_LINUX[$1]} version
  version=$(dpkg-query -W -f='${db:Status-Abbrev} ${source:Version}' "$binary" 2>/dev/null |
            sed -n 's/^ii *//p')
  if [ -z "$version" ]; then
    version=$(apt-cache show --no-all-versions "$binary" 2>/dev/null | awk '
      /^Source: .*\(/ { gsub(/.*\(|\).*/, ""); source = $0 }
      /^Version: / { binary = $2 }
      END { print source != "" ? source : binary }')
  fi
  echo "$version"
}

# windows_deps_dsc PACKAGE: the fetched .dsc of the Linux version, else the
# newest fetched; empty when none is.
windows_deps_dsc() {
  local sources version
  sources=$(windows_deps_cache)/sources
  version=$(windows_deps_linux_version "$1")
  version=${version#*:}
  if [ -n "$version" ] && [ -f "$sources/$1_$version.dsc" ]; then
    echo "$sources/$1_$version.dsc"
    return
  fi
  compgen -G "$sources/$1_*.dsc" | sort -V | tail -n 1
}
