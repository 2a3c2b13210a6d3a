#!/usr/bin/env bash
# Fetches the Debian source packages of the libraries that the Windows build
# compiles itself (Debian ships no mingw-w64 build of them): today OpenJPEG
# (openjpeg2), its upstream tarball and Debian's patches, into
# build/windows-deps/. Nothing is fetched when they are already there.
# apt only knows source packages from deb-src entries: unless --no-install is
# given, a missing one is added, derived from the system's own Debian
# entries, so nothing but Debian's archive is reached.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps=$root/build/windows-deps
packages=(openjpeg2)

have_sources() {  # package
  compgen -G "$deps/$1_*.orig.tar.*" >/dev/null && compgen -G "$deps/$1_*.debian.tar.*" >/dev/null
}
wanted=()
for p in "${packages[@]}"; do have_sources "$p" || wanted+=("$p"); done
[ ${#wanted[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
listing=/etc/apt/sources.list.d/glimra-deb-src

# The deb-src twin of every Debian entry, in the format it was written in.
add_deb_src() {
  local from text
  text=
  for from in /etc/apt/sources.list.d/*.sources; do
    [ -f "$from" ] && [ "$from" != "$listing.sources" ] || continue
    text+=$(awk 'BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)URIs:[^\n]*debian\.org/ && /(^|\n)Types:[^\n]*deb/ && !/(^|\n)Enabled: *no/ {
        n = split($0, lines, "\n"); out = ""
        for (i = 1; i <= n; i++) {
          if (lines[i] ~ /^#/) continue
          if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
          out = out lines[i] "\n"
        }
        printf "%s\n", out
      }' "$from")
    text+=$'\n\n'
  done
  if [ -n "${text//[$'\n']/}" ]; then
    printf '%s\n' "$text" | cat -s | "${sudo[@]}" tee "$listing.sources" >/dev/null
  else
    # The one-line format of older systems.
    sed -n 's/^deb \(.*debian\.org.*\)$/deb-src \1/p' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
      2>/dev/null | sort -u | "${sudo[@]}" tee "$listing.list" >/dev/null
  fi
  echo "fetch-windows-sources: added Debian's deb-src entries ($listing.*)" >&2
}

mkdir -p "$deps"
download() {  # [--show-errors]
  # A folder of its own first: an interrupted download leaves no half file
  # that would count as fetched.
  local part
  part=$(mktemp -d "$deps/.download.XXXXXX")
  if (cd "$part" && apt-get source --download-only -qq "${wanted[@]}" >/dev/null 2>"$part/log"); then
    find "$part" -maxdepth 1 -type f ! -name log -exec mv -f {} "$deps/" \;
    rm -rf "$part"
    return 0
  fi
  [ "${1:-}" = --show-errors ] && cat "$part/log" >&2
  rm -rf "$part"
  return 1
}
download && exit 0
if [ "${1:-}" = --no-install ]; then
  echo "fetch-windows-sources: cannot fetch ${wanted[*]} (scripts/install-deps.sh windows adds Debian's deb-src entries)" >&2
  exit 1
fi
# No deb-src entry yet, or lists older than the archive.
[ -e "$listing.sources" ] || [ -e "$listing.list" ] || add_deb_src
"${sudo[@]}" apt-get update -qq
download --show-errors || { echo "fetch-windows-sources: cannot fetch ${wanted[*]}" >&2; exit 1; }
