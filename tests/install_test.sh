#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks it the way a Linux
# desktop uses it: the validators on the installed files, every listed
# extension mapped to a MIME type whose default application is Glimra View in
# a private home, and the Debian package's contents and dependencies.
# Usage: install_test.sh BUILD-DIR SOURCE-DIR VERSION APP-ID VIEWER-BUILT(0|1)
set -uo pipefail

build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) version=$3 appid=$4 viewer=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in cmake cpack desktop-file-validate appstreamcli xmllint groff xdg-mime mimetype \
  update-mime-database update-desktop-database dpkg-deb dpkg-query objdump lintian; do
  command -v "$tool" >/dev/null || { echo "install_test: $tool is missing (scripts/install-deps.sh test)" >&2; exit 1; }
done

# --- the files a prefix install lays down ---------------------------------
prefix=$work/prefix
# A folder that is there before the install stays after the uninstall.
mkdir -p "$prefix/share/man"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }

icon_sizes=(16 24 32 48 64 128 256)
expected=(
  bin/glimra-convert
  share/applications/glimra-view.desktop
  share/mime/packages/glimra-view.xml
  share/thumbnailers/glimra-view.thumbnailer
  "share/metainfo/$appid.metainfo.xml"
  share/icons/hicolor/scalable/apps/glimra-view.svg
  share/man/man1/glimra-view.1.gz
  share/man/man1/glimra-convert.1.gz
  share/doc/glimra-view/copyright
  share/doc/glimra-view/changelog.gz
)
for size in "${icon_sizes[@]}"; do expected+=("share/icons/hicolor/${size}x${size}/apps/glimra-view.png"); done
[ "$viewer" = 1 ] && expected+=(bin/glimra-view)
# The GdkPixbuf loader, where gdk-pixbuf looks for loaders relative to its prefix.
pixbuf_prefix=$(pkg-config --variable=prefix gdk-pixbuf-2.0)
pixbuf_loaders=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
expected+=("${pixbuf_loaders#"$pixbuf_prefix"/}/libpixbufloader-glimra.so")
for file in "${expected[@]}"; do
  [ -s "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/glimra-convert" ] || fail "glimra-convert is not executable"
# Besides these, only the caches the install rebuilds: the MIME database and
# the desktop entries' MIME cache.
without_caches() { grep -Ev '^share/mime/[^p]|^share/applications/mimeinfo\.cache$|/gdk-pixbuf-2\.0/.*/loaders\.cache$'; }
for cache in share/mime/mime.cache share/applications/mimeinfo.cache \
  "${pixbuf_loaders#"$pixbuf_prefix"/}/../loaders.cache"; do
  [ -s "$prefix/$cache" ] || fail "the install did not rebuild $cache"
done
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | without_caches | sort)
[ "$installed" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
  fail "installed files differ from the expected ones:
$(diff <(echo "$installed") <(printf '%s\n' "${expected[@]}" | sort))"

# Each PNG is the size its folder names (width and height from IHDR).
for size in "${icon_sizes[@]}"; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/glimra-view.png
  read -r -a b < <(od -An -tu1 -j16 -N8 "$png")
  w=$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))
  h=$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "icon ${size}x${size} is ${w}x${h}"
done

# --- validators -----------------------------------------------------------
desktop=$prefix/share/applications/glimra-view.desktop
metainfo=$prefix/share/metainfo/$appid.metainfo.xml
out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
for xml in "$metainfo" "$prefix/share/mime/packages/glimra-view.xml" \
  "$prefix/share/icons/hicolor/scalable/apps/glimra-view.svg"; do
  out=$(xmllint --noout "$xml" 2>&1) || fail "xmllint $xml: $out"
done
grep -qx 'Exec=glimra-view %f' "$desktop" || fail "desktop entry: Exec is not 'glimra-view %f'"
thumbnailer=$prefix/share/thumbnailers/glimra-view.thumbnailer
grep -qx 'Exec=glimra-convert --thumbnail %s %i %o' "$thumbnailer" || fail "thumbnailer: wrong Exec"
grep -qx 'TryExec=glimra-convert' "$thumbnailer" || fail "thumbnailer: no TryExec"
grep -q '"glimra"' "$prefix/${pixbuf_loaders#"$pixbuf_prefix"/}/../loaders.cache" ||
  fail "the prefix's GdkPixbuf loader cache does not name our module"
for page in glimra-view glimra-convert; do
  gzip -dc "$prefix/share/man/man1/$page.1.gz" >"$work/$page.1"
  out=$(groff -man -ww -z "$work/$page.1" 2>&1) && [ -z "$out" ] || fail "groff warnings in $page.1: $out"
  grep -q "^\.TH .*\"Glimra View $version\"" "$work/$page.1" || fail "$page.1 does not name version $version"
done
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"

# --- file associations, as xdg-mime sees them in a fresh home --------------
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_CONFIG_DIRS=$work/xdg XDG_DATA_DIRS=$prefix/share:/usr/share
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID XDG_MENU_PREFIX
mkdir -p "$HOME" "$XDG_CONFIG_DIRS" "$work/files"
# The install has rebuilt the caches (checked above); the mime-info file must
# also read without a single warning.
out=$(update-mime-database "$prefix/share/mime" 2>&1) && [ -z "$out" ] || fail "update-mime-database: $out"

extensions=$(sed -n 's/^\([a-z0-9][a-z0-9]*\)[[:space:]].*/\1/p' "$source/data/extensions.txt")
[ "$(wc -w <<<"$extensions")" -ge 23 ] || fail "could not read the listed extensions from data/extensions.txt"
mimetypes=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n')
# The Atari screens have types of our own, known by extension in either case;
# the others come from the shared database.
declare -A own=([pi1]=image/x-degas [pi2]=image/x-degas [pi3]=image/x-degas [pc1]=image/x-degas-elite
  [pc2]=image/x-degas-elite [pc3]=image/x-degas-elite [neo]=image/x-neochrome)
# "Open with" offers the viewer for every file of the types the desktop entry
# claims, so each name those types cover (their globs, aliases included, in
# the shared database and in our own MIME file) must be listed.
databases=(/usr/share/mime/packages/freedesktop.org.xml "$source/data/glimra-view-mime.xml")
covered=" "
for type in $mimetypes; do
  globs=$(for database in "${databases[@]}"; do
    xmllint --xpath "//*[local-name()='mime-type'][@type='$type' or *[local-name()='alias'][@type='$type']]/*[local-name()='glob']/@pattern" \
      "$database" 2>/dev/null
  done | sed -n 's/.*pattern="\([^"]*\)".*/\1/p')
  [ -n "$globs" ] || fail "$type: no glob in the MIME databases"
  while IFS= read -r glob; do
    ext=${glob##*.} && ext=${ext,,}
    grep -qxF "$ext" <<<"$extensions" || fail "$type covers $glob, whose extension $ext is not listed"
    covered+=" $ext "
  done <<<"$globs"
done
declare -A types=()
# 001.vdr: the one glob of the database that is not "*.extension".
for name in $(sed 's/^/001./' <<<"$extensions") SAMPLE.PI1 SAMPLE.PC2 SAMPLE.NEO; do
  ext=${name#*.} && ext=${ext,,}
  # Bytes that match no signature, so the name alone decides.
  printf 'glimra\001\002\003\004' >"$work/files/$name"
  type=$(xdg-mime query filetype "$work/files/$name" 2>&1)
  if ! grep -qxF "$type" <<<"$mimetypes"; then
    # A claimed type's name that the database gives to another type first
    # (.vst is Visio's too, .mp2 MPEG audio's) is listed all the same.
    [[ $covered == *" $ext "* ]] || fail "$name: type '$type' is not in the desktop entry's MimeType"
  elif [ -n "${own[$ext]:-}" ] && [ "$type" != "${own[$ext]}" ]; then
    fail "$name: type $type, not ${own[$ext]}"
  else
    types[$type]+=" $name"
  fi
done
for type in "${!types[@]}"; do
  default=$(xdg-mime query default "$type" 2>&1)
  [ "$default" = glimra-view.desktop ] || fail "${types[$type]} ($type): default application '$default'"
done


# --- uninstall: the files go, and with the caches refreshed so do the types --
cmake --build "$build" --target uninstall >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log" >&2; fail "uninstall failed"; }
left=$(cd "$prefix" && find . -mindepth 1 | sed 's|^\./||' | sort)
# The folders the install made go with the files and the caches it rebuilt
# there; the folder that was there before stays, and so does its parent.
[ "$left" = "$(printf 'share\nshare/man')" ] || fail "uninstall left: $left"
type=$(xdg-mime query filetype "$work/files/sample.neo" 2>&1)
[ "$type" != image/x-neochrome ] || fail "after uninstall, .neo is still $type"
default=$(xdg-mime query default image/x-dds 2>&1)
[ "$default" != glimra-view.desktop ] || fail "after uninstall, Glimra View still opens image/x-dds"

# --- the Debian package ---------------------------------------------------
if [ "$viewer" != 1 ]; then
  echo "install_test: glimra-view is not built, the .deb is not checked"
else
  # The package's programs link Debian's shared libraries (cpack refuses a
  # build that links them in): a build tuned for start-up is packaged from a
  # second build of the same sources configured for it.
  pkgbuild=$build
  if grep -qE '^GLIMRA_STATIC_(VIEW|CONVERT):BOOL=ON' "$build/CMakeCache.txt"; then
    pkgbuild=$work/package-build
    generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
    out=$(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/refused" 2>&1) &&
      fail "cpack packed statically linked programs"
    grep -q 'GLIMRA_STATIC_VIEW=OFF' <<<"$out" || fail "cpack's refusal does not say what to do: $out"
    { cmake -S "$source" -B "$pkgbuild" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DGLIMRA_TESTS=OFF \
      -DGLIMRA_STATIC_VIEW=OFF -DGLIMRA_STATIC_CONVERT=OFF && cmake --build "$pkgbuild" -j2; } >"$work/pkgbuild.log" 2>&1 ||
      { tail -n 30 "$work/pkgbuild.log" >&2; fail "the package build failed"; }
  fi
  (cd "$work" && cpack -G DEB --config "$pkgbuild/CPackConfig.cmake" -B "$work/pkg") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  deb=$(ls "$work"/pkg/glimra-view_"$version"_*.deb 2>/dev/null | head -n 1)
  if [ -z "$deb" ]; then
    fail "no glimra-view_${version}_*.deb"
  else
    info=$(dpkg-deb --info "$deb")
    grep -q "^ Package: glimra-view$" <<<"$info" || fail "package name: $info"
    grep -q "^ Version: $version$" <<<"$info" || fail "package version: $info"
    depends=$(sed -n 's/^ Depends: //p' <<<"$info")
    [ -n "$depends" ] || fail "the package has no Depends"
    depends_names=$(sed 's/([^)]*)//g; s/|/,/g; s/,/ /g' <<<"$depends" | tr -s ' ' '\n' | sed '/^$/d')
    # Every library the programs link comes from a package named in Depends,
    # and every package named there is a real one (installed here).
    dpkg-deb -x "$deb" "$work/unpacked"
    for program in glimra-view glimra-convert; do
      for lib in $(objdump -p "$work/unpacked/usr/bin/$program" | awk '/NEEDED/ {print $2}'); do
        path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64|64bit|AArch64/ {print $NF; exit}')
        [ -n "$path" ] || path=$(ldconfig -p | awk -v l="$lib" '$1 == l {print $NF; exit}')
        owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n 1 | cut -d: -f1)
        [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)
        [ -n "$owner" ] || { fail "$program: no package owns $lib"; continue; }
        grep -qxF "$owner" <<<"$depends_names" || fail "$program needs $lib ($owner), not in Depends: $depends"
      done
    done
    # libmpv is opened at run time, not linked: it must be named all the same.
    grep -qxF libmpv2 <<<"$depends_names" || fail "libmpv2, opened for movies, not in Depends: $depends"
    for opened in libheif1 libdav1d6 libjxl0.7 liblcms2-2; do
      grep -qxF $opened <<<"$depends_names" || fail "$opened, opened for its formats, not in Depends: $depends"
    done
    for package in $depends_names; do
      dpkg-query -W "$package" >/dev/null 2>&1 || fail "Depends names $package, not a package here"
    done
    # apt resolves the dependencies (a simulation: nothing is installed).
    out=$(apt-get install --simulate -q "$deb" 2>&1) || fail "apt-get would not install the package: $out"
    # Debian's checks: no error (warnings are allowed; running as root is
    # only a warning about lintian itself).
    lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1
    grep -q '^E: ' "$work/lintian.log" && fail "lintian errors:
$(grep '^E: ' "$work/lintian.log")"
    grep '^W: ' "$work/lintian.log" | sed 's/^/install_test: lintian: /'
    gzip -dc "$work/unpacked/usr/share/doc/glimra-view/changelog.gz" | head -n 1 | grep -q "^glimra-view ($version) " ||
      fail "the changelog's first entry is not version $version"
    contents=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort)
    [ "$contents" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
      fail "package contents differ from the install:
$(diff <(echo "$contents") <(printf '%s\n' "${expected[@]}" | sort))"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "install_test: $failures failures" >&2
  exit 1
fi
echo "install_test: passed"
