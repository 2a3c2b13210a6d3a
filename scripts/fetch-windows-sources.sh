#!/usr/bin/env bash
# Fetches the Debian source packages of the libraries that the Windows build
# compiles itself (Debian ships no mingw-w64 build of them; zlib's comes from
# Debian's libz-mingw-w64-dev), into the sources folder of the Windows
# dependency cache (scripts/windows-deps.sh prints where). Each package in
# the version of the Linux build's library, so both systems decode alike;
# when the archive no longer serves that version's source (the security
# archive's sources are not always reachable), the newest one it serves is
# taken instead, with a warning. Nothing is fetched when the wanted version,
# or failing that any version, is already there.
# apt only knows source packages from deb-src entries: unless --no-install is
# given, a missing one is added, derived from the system's own Debian
# entries, so nothing but Debian's archive is reached.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=windows-deps.sh
. "$here/windows-deps.sh"
sources=$(windows_deps_cache)/sources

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

mkdir -p "$sources"
download() {  # package=version
  # A folder of its own first: an interrupted download leaves no half file
  # that would count as fetched.
  local part
  part=$(mktemp -d "$sources/.download.XXXXXX")
  if (cd "$part" && apt-get source --download-only --only-source -qq "$1" >/dev/null 2>"$part/log"); then
    find "$part" -maxdepth 1 -type f ! -name log -exec mv -f {} "$sources/" \;
    rm -rf "$part"
    return 0
  fi
  sed -n 's/^E: //p' "$part/log" | head -n 3 >"$sources/.last-error"
  rm -rf "$part"
  return 1
}

# fetch PACKAGE: the Linux version, else the newest the archive serves.
fetch() {
  local package=$1 wanted version
  wanted=$(windows_deps_linux_version "$package")
  [ -n "$wanted" ] && download "$package=$wanted" && return 0
  for version in $(apt-cache showsrc --only-source "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV); do
    [ "$version" = "$wanted" ] && continue
    if download "$package=$version"; then
      echo "fetch-windows-sources: $package ${wanted:-?} cannot be fetched ($(head -n 1 "$sources/.last-error")); took $version" >&2
      return 0
    fi
  done
  return 1
}

updated=
for package in "${WINDOWS_DEPS_SOURCES[@]}"; do
  [ -n "$(windows_deps_dsc "$package")" ] && continue
  fetch "$package" && continue
  if [ "${1:-}" = --no-install ]; then
    echo "fetch-windows-sources: cannot fetch $package (scripts/install-deps.sh windows adds Debian's deb-src entries)" >&2
    exit 1
  fi
  if [ -z "$updated" ]; then
    # No deb-src entry yet, or lists older than the archive.
    [ -e "$listing.sources" ] || [ -e "$listing.list" ] || add_deb_src
    "${sudo[@]}" apt-get update -qq
    updated=1
    fetch "$package" && continue
  fi
  echo "fetch-windows-sources: cannot fetch $package: $(cat "$sources/.last-error" 2>/dev/null)" >&2
  exit 1
done
