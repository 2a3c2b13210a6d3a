#!/usr/bin/env bash
# The Windows glimra-convert.exe, taken from the zip, under Wine against the
# Linux glimra-convert:
# every shared-corpus file and small PNG, TIFF, JPEG and JPEG 2000 fixtures
# made here must give the same pictures (JPEG within 1 per sample: WIC's IDCT
# is not libjpeg-turbo's; JPEG 2000 exactly: both builds decode it with the
# same OpenJPEG), and the same files must fail.
# Usage: convert_test.sh SOURCE_DIR LINUX_CONVERT CORPUS_DIR
set -uo pipefail
root=$1 linux_convert=$2 corpus=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine.sh"
wine_require_tools
wine_build "$root"

work=$(mktemp -d)
trap 'wine_cleanup; rm -rf "$work"' EXIT
wine_start

# Fixtures: odd widths (padded 24-bit rows), alpha, palettes with and
# without transparency, grey, compressed TIFF, 4:4:4 and progressive JPEG,
# and names outside ASCII (in and out).
f=$work/fixtures
mkdir -p "$f"
base=(-size 67x45 gradient:'#ff2000'-'#0030ff' -swirl 90 -depth 8)
alpha=(\( -size 67x45 gradient:white-'#202020' \) -alpha off -compose copy_opacity -composite)
convert "${base[@]}" -define png:color-type=2 "$f/rgb.png"
convert "${base[@]}" "${alpha[@]}" -define png:color-type=6 "$f/rgba.png"
convert "${base[@]}" -colors 13 -define png:color-type=3 "$f/palette.png"
convert "${base[@]}" "${alpha[@]}" -colors 13 PNG8:"$f/palette-trns.png"
convert "${base[@]}" -colorspace gray -define png:color-type=0 "$f/grey.png"
convert "${base[@]}" -compress lzw "$f/rgb-lzw.tiff"
convert "${base[@]}" "${alpha[@]}" -compress zip "$f/rgba-zip.tiff"
convert "${base[@]}" -sampling-factor 1x1 -quality 92 "$f/q444.jpg"
convert "${base[@]}" -sampling-factor 1x1 -quality 80 -interlace plane "$f/progressive.jpg"
convert "${base[@]}" -colorspace gray -quality 90 "$f/grey.jpg"
cp "$f/rgba.png" "$f/été.png"
# JPEG 2000, codestream and JP2 box file, lossy (the 9/7 wavelet in floating
# point) and lossless, with alpha, grey of 12 bits. Such content reaches the
# readers under a listed extension (the standard loader goes by content).
convert "${base[@]}" -quality 30 JP2:"$f/j2-lossy-jp2.tiff"
convert "${base[@]}" J2K:"$f/j2-codestream.tiff"
convert "${base[@]}" "${alpha[@]}" -quality 100 JP2:"$f/j2-rgba-lossless.bmp"
convert "${base[@]}" -colorspace gray -depth 12 J2K:"$f/j2-grey12.png"
cp "$root/fuzz/corpus/standard/tiny.j2k" "$f/j2-tiny-codestream.tiff"
cp "$root/fuzz/corpus/standard/tiny.jp2" "$f/j2-tiny-jp2.tiff"

failures=0
fail() { echo "FAIL - $*" >&2; failures=$((failures + 1)); }

# The programs as the zip hands them out: the one compared is the zipped one.
zip=$(find "$root/build/windows" -maxdepth 1 -name 'glimra-view-*-windows-x64.zip' | head -n1)
mkdir -p "$work/zip"
[ -n "$zip" ] && (cd "$work/zip" && cmake -E tar xf "$zip")
for program in glimra-view.exe glimra-convert.exe; do
  [ "$(head -c 2 "$work/zip/$program" 2>/dev/null)" = MZ ] || fail "the zip holds no $program"
done

mapfile -t inputs < <(find "$corpus" "$f" -type f ! -name '*.md' | sort)
"$linux_convert" -q -o "$work/linux" "${inputs[@]}" 2>"$work/linux.log"
wine "$work/zip/glimra-convert.exe" -q -o "$work/windows" "${inputs[@]}" \
  >"$work/windows.log" 2>&1 </dev/null

# The same inputs decoded, the same failed.
if ! diff <(ls "$work/linux") <(ls "$work/windows") >"$work/names.diff"; then
  fail "different outputs (< Linux only, > Windows only):"
  cat "$work/names.diff" >&2
fi

# Octal bytes from cmp -l; awk has no octal numbers of its own.
largest_difference() {  # a.pam b.pam
  cmp -l "$1" "$2" | awk '
    function oct(s,  n, i) { n = 0; for (i = 1; i <= length(s); i++) n = n * 8 + substr(s, i, 1); return n }
    { d = oct($2) - oct($3); if (d < 0) d = -d; if (d > m) m = d }
    END { print m + 0 }'
}

compared=0
for picture in "$work"/linux/*.png; do
  name=$(basename "$picture")
  [ -f "$work/windows/$name" ] || continue
  "$linux_convert" "$picture" "$work/l.pam" && "$linux_convert" "$work/windows/$name" "$work/w.pam" ||
    { fail "$name: cannot read back"; continue; }
  if [ "$(head -c 64 "$work/l.pam" | head -n 3)" != "$(head -c 64 "$work/w.pam" | head -n 3)" ]; then
    fail "$name: sizes differ"
    continue
  fi
  allowed=0
  case $name in *.jpg.png) allowed=1 ;; esac
  [ -f "$f/${name%.png}.jpg" ] && allowed=1
  worst=$(largest_difference "$work/l.pam" "$work/w.pam")
  [ "$worst" -le "$allowed" ] || fail "$name: samples differ by up to $worst (allowed $allowed)"
  compared=$((compared + 1))
done

# Every fixture was decoded on both sides (a reader refusing all would pass
# the comparisons above).
for fixture in "$f"/*; do
  name=$(basename "$fixture")
  [ -f "$work/windows/${name%.*}.png" ] || [ -f "$work/windows/$name.png" ] || fail "$name not decoded under Windows"
done

echo "$compared pictures compared, $failures failures"
[ "$failures" -eq 0 ]
