#!/usr/bin/env bash
# The Windows glimra-convert.exe, taken from the zip, under Wine against the
# Linux glimra-convert:
# every shared-corpus file and small fixtures of every format the libraries
# read (JPEG, PNG, TIFF, WebP, AVIF, HEIC, JPEG XL, JPEG 2000) made here must
# give exactly the same pictures, as both builds decode with the same
# libraries, and the same files must fail. Then what Windows does its own
# way: file identity and names without case in the batch, binary standard
# output, OUTPUT replaced in one step.
# Usage: convert_test.sh SOURCE_DIR LINUX_CONVERT CORPUS_DIR
set -uo pipefail
root=$1 linux_convert=$2 corpus=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine.sh"
wine_require_tools
command -v wrestool >/dev/null || { echo "convert_test: wrestool missing (scripts/install-deps.sh windows)" >&2; exit 1; }
for tool in cwebp img2webp avifenc heif-enc cjxl; do
  command -v "$tool" >/dev/null || { echo "convert_test: $tool missing (scripts/install-deps.sh test)" >&2; exit 1; }
done
wine_build "$root"

work=$(mktemp -d)
trap 'umount "$work/batch/replace" 2>/dev/null; wine_cleanup; rm -rf "$work"' EXIT
wine_start

# Fixtures: odd widths (padded 24-bit rows), alpha, palettes with and
# without transparency, grey, 16 bits per sample (rounded to 8, not cut),
# compressed TIFF, 4:4:4, 4:2:0 and progressive JPEG (chroma upsampling and
# IDCT are libjpeg-turbo's on both sides), and names outside ASCII (in and
# out).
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
convert "${base[@]}" -sampling-factor 2x2 -quality 75 "$f/q420.jpg"
convert "${base[@]}" -sampling-factor 2x2 -quality 85 -interlace plane "$f/progressive420.jpg"
deep=(-size 67x45 gradient:'#ff2010'-'#0130fe' -swirl 90 -depth 16)
convert "${deep[@]}" -define png:color-type=2 "$f/rgb16.png"
convert "${deep[@]}" "${alpha[@]}" -depth 16 -define png:color-type=6 "$f/rgba16.png"
convert "${deep[@]}" -colorspace gray -define png:color-type=0 "$f/grey16.png"
convert "${deep[@]}" -compress zip "$f/rgb16-zip.tiff"
convert "${deep[@]}" "${alpha[@]}" -depth 16 "$f/rgba16.tiff"
convert "${base[@]}" -compress jpeg -quality 80 "$f/rgb-jpeg.tiff"
# WebP lossy, lossless with alpha and animated (the first frame), AVIF and
# HEIC lossy (8 and 10 bits, alpha), JPEG XL lossy and lossless, each by
# its own project's encoder.
cwebp -quiet -q 70 "$f/rgb.png" -o "$f/lossy.webp"
cwebp -quiet -lossless "$f/rgba.png" -o "$f/lossless-alpha.webp"
img2webp -q 60 -lossy -d 80 "$f/rgb.png" "$f/palette.png" -o "$f/animated.webp" >/dev/null 2>&1
avifenc -s 10 --min 20 --max 30 "$f/rgb.png" "$f/rgb.avif" >/dev/null
avifenc -s 10 --min 20 --max 30 -y 420 -d 10 "$f/rgba.png" "$f/rgba10.avif" >/dev/null
heif-enc -q 50 "$f/rgb.png" -o "$f/rgb.heic" >/dev/null
heif-enc -q 60 "$f/rgba.png" -o "$f/rgba.heic" >/dev/null
cjxl "$f/rgb.png" "$f/lossy.jxl" -d 1.5 >/dev/null 2>&1
cjxl "$f/rgba16.png" "$f/lossless16.jxl" -d 0 >/dev/null 2>&1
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
# DDS game textures: random blocks of every BC7 and BC6H mode, signed BC5,
# cube maps and arrays, the float formats of the DX10 header and Direct3D 9.
cp "$root"/fuzz/corpus/dds/{dx10_,ati1_,bc5s_,dxt2_,d3d9_}*.dds "$f/"
# AVIF of 12 bits, and with the file's own crop, quarter turns and mirror.
cp "$root"/fuzz/corpus/standard/{quad_12bit,turn_r1,turn_r3_m0,turn_m1,turn_crop_r2}.avif "$f/"

failures=0
fail() { echo "FAIL - $*" >&2; failures=$((failures + 1)); }

# The programs as the zip hands them out, in one "Glimra View" folder with a
# README.txt: the one compared is the zipped one. Both carry the icon.
zip=$(find "$root/build/windows" -maxdepth 1 -name 'glimra-view-*-windows-x64.zip' | head -n1)
mkdir -p "$work/zip"
[ -n "$zip" ] && (cd "$work/zip" && cmake -E tar xf "$zip")
[ "$(ls -A "$work/zip")" = "Glimra View" ] || fail "the zip does not unpack one \"Glimra View\" folder: $(ls -A "$work/zip")"
programs=$work/zip/Glimra\ View
for program in glimra-view.exe glimra-convert.exe; do
  [ "$(head -c 2 "$programs/$program" 2>/dev/null)" = MZ ] || fail "the zip holds no $program"
  wrestool -l "$programs/$program" 2>/dev/null | grep -q 'type=group_icon' || fail "$program has no icon"
done
grep -q $'^Glimra View .*\r$' "$programs/README.txt" 2>/dev/null || fail "no README.txt with CR LF lines in the zip"

# glimra-view.exe answers --version and --help on its output, opening no
# window (a window would keep it running until timeout kills it). Into a
# file, not a pipe: Wine's services, started by the call, keep its output
# open.
version=$(sed -n 's/^project(GlimraView VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
timeout 20 wine "$programs/glimra-view.exe" --version >"$work/answer" 2>&1 </dev/null
[ "$(tr -d '\r' <"$work/answer")" = "glimra-view $version" ] || fail "glimra-view.exe --version said: $(cat "$work/answer")"
timeout 20 wine "$programs/glimra-view.exe" --help >"$work/answer" 2>&1 </dev/null
[ "$(head -n 1 "$work/answer" | tr -d '\r')" = "usage: glimra-view [PICTURE]" ] ||
  fail "glimra-view.exe --help said: $(cat "$work/answer")"

mapfile -t inputs < <(find "$corpus" "$f" -type f ! -name '*.md' | sort)
"$linux_convert" -q -o "$work/linux" "${inputs[@]}" 2>"$work/linux.log"
wine "$programs/glimra-convert.exe" -q -o "$work/windows" "${inputs[@]}" \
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
  if ! cmp -s "$work/l.pam" "$work/w.pam"; then
    fail "$name: samples differ by up to $(largest_difference "$work/l.pam" "$work/w.pam")"
  fi
  compared=$((compared + 1))
done

# Every fixture was decoded on both sides (a reader refusing all would pass
# the comparisons above).
for fixture in "$f"/*; do
  name=$(basename "$fixture")
  [ -f "$work/windows/${name%.*}.png" ] || [ -f "$work/windows/$name.png" ] || fail "$name not decoded under Windows"
done

# Files are identified by volume and file index, and names compared without
# case, as Windows' file systems do: converting into the inputs' own folder
# with -f never rewrites an input, whatever the case of its name, and two
# outputs whose names differ only in case keep their whole names.
b=$work/batch
mkdir -p "$b/one" "$b/two"
convert -size 8x8 gradient:red-blue -depth 16 "$b/x.png"
convert -size 8x8 xc:'#102030' "$b/a.tga"
convert -size 8x8 xc:'#405060' "$b/A.PNG"
convert -size 4x4 xc:'#708090' "$b/one/c.tga"
convert -size 4x4 xc:'#a0b0c0' "$b/two/C.bmp"
cp "$b/x.png" "$b/x.before"
cp "$b/A.PNG" "$b/A.before"
(cd "$b" && wine "$programs/glimra-convert.exe" -f -o . x.png) >"$work/batch.log" 2>&1 ||
  fail "-f -o . x.png failed: $(cat "$work/batch.log")"
cmp -s "$b/x.png" "$b/x.before" || fail "-f -o . x.png rewrote its input"
[ -f "$b/x.png.png" ] || fail "-f -o . x.png wrote no x.png.png"
(cd "$b" && wine "$programs/glimra-convert.exe" -f -o . a.tga A.PNG) >"$work/batch.log" 2>&1 ||
  fail "-f -o . a.tga A.PNG failed: $(cat "$work/batch.log")"
cmp -s "$b/A.PNG" "$b/A.before" || fail "-f -o . a.tga A.PNG replaced A.PNG"
for name in a.tga A.PNG; do
  [ "$("$linux_convert" "$b/$name.png" - | tail -c 4 | od -An -tx1 | tr -d ' ')" = \
    "$("$linux_convert" "$b/$name" - | tail -c 4 | od -An -tx1 | tr -d ' ')" ] ||
    fail "-f -o . a.tga A.PNG: $name.png does not hold $name's picture"
done
(cd "$b" && wine "$programs/glimra-convert.exe" -o out one/c.tga two/C.bmp) >"$work/batch.log" 2>&1 ||
  fail "two outputs differing in case: $(cat "$work/batch.log")"
[ "$(ls "$b/out" | tr '\n' ' ')" = "C.bmp.png c.tga.png " ] ||
  fail "two outputs differing in case were written as: $(ls "$b/out" | tr '\n' ' ')"

# Standard output takes the PAM bytes as they are (a text-mode stdout would
# turn every LF into CR LF).
convert -size 64x64 xc:'#0a0a0a' "$b/lf.png"
"$linux_convert" "$b/lf.png" - >"$work/linux.pam"
wine "$programs/glimra-convert.exe" "$b/lf.png" - >"$work/windows.pam" 2>"$work/stdout.log" </dev/null ||
  fail "PAM to standard output failed: $(cat "$work/stdout.log")"
cmp -s "$work/linux.pam" "$work/windows.pam" ||
  fail "PAM on standard output: $(stat -c %s "$work/windows.pam") bytes, not Linux's $(stat -c %s "$work/linux.pam")"

# The two-argument form replaces OUTPUT in one step: the new picture under its
# name, no temporary file beside it; on a full disk the old one stays.
mkdir -p "$b/replace"
cp "$b/x.png" "$b/replace/out.png"
wine "$programs/glimra-convert.exe" "$b/a.tga" "$b/replace/out.png" >"$work/replace.log" 2>&1 ||
  fail "replacing OUTPUT failed: $(cat "$work/replace.log")"
[ "$(ls -A "$b/replace")" = out.png ] || fail "beside the replaced OUTPUT: $(ls -A "$b/replace" | tr '\n' ' ')"
cmp -s <("$linux_convert" "$b/replace/out.png" -) <("$linux_convert" "$b/a.tga" -) || fail "OUTPUT not replaced"
if mount -t tmpfs -o size=64k tmpfs "$b/replace" 2>/dev/null; then
  cp "$b/x.png" "$b/replace/out.png"
  dd if=/dev/zero of="$b/replace/filler" bs=4k 2>/dev/null
  wine "$programs/glimra-convert.exe" "$b/a.tga" "$b/replace/out.png" >"$work/replace.log" 2>&1 &&
    fail "a write on a full disk succeeded"
  cmp -s "$b/replace/out.png" "$b/x.png" || fail "a failed write changed OUTPUT"
  [ "$(ls -A "$b/replace" | tr '\n' ' ')" = "filler out.png " ] ||
    fail "beside OUTPUT after a failed write: $(ls -A "$b/replace" | tr '\n' ' ')"
  umount "$b/replace"
else
  echo "the full-disk case skipped: mounting a tmpfs is not permitted here"
fi

echo "$compared pictures compared, $failures failures"
[ "$failures" -eq 0 ]
