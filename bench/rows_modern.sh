#!/usr/bin/env bash
# Side-by-side rows for WebP, AVIF, HEIC and JPEG XL: 4096 x 4096 files encoded
# by Debian's own tools from the one generated picture the library rows use,
# and a phone-like HEIC (4032 x 3024, a grid of 512 x 512 tiles), against
# Debian's decoders. Each competitor writes the output it writes fastest:
# dwebp raw PAM, heif-convert and avifdec raw Y4M (YCbCr, so they skip the
# conversion to RGB that we do), djxl PPM, ImageMagick binary PPM (RGB, as
# ours); glimra-convert writes PAM. Every output goes to /dev/null: ours and
# ImageMagick's as they are told, the others', which pick the format by the
# name's extension, through links to it (so no one pays for a page cache).
# libheif 1.15's decoding tool is heif-convert (later versions: heif-dec).
# The encoders are slow at this size (AVIF most, minutes; the grid's 48
# tiles too): files are kept.
set -euo pipefail
dir=$1
mkdir -p "$dir"
base=$dir/library-base.ppm
if [ ! -f "$base" ]; then
  /usr/bin/convert -size 4096x4096 -seed 7 plasma:fractal -blur 0x1 -depth 8 "$base"
fi
# heif-enc and avifenc read PNG or JPEG, not PPM.
png=$dir/library-base.png
[ -f "$png" ] || /usr/bin/convert "$base" -define png:compression-level=1 "$png"
[ -f "$dir/photo.webp" ] || cwebp -quiet -q 80 "$base" -o "$dir/photo.webp"
[ -f "$dir/photo-lossless.webp" ] || cwebp -quiet -lossless -z 1 "$base" -o "$dir/photo-lossless.webp"
[ -f "$dir/photo.heic" ] || heif-enc -q 80 "$png" -o "$dir/photo.heic" >/dev/null
[ -f "$dir/photo.avif" ] || avifenc -s 8 -j 2 "$png" "$dir/photo.avif" >/dev/null
# Cameras and phones write 4:2:0; avifenc's default from PNG is 4:4:4.
[ -f "$dir/photo-420.avif" ] || avifenc -s 8 -j 2 -y 420 "$png" "$dir/photo-420.avif" >/dev/null
[ -f "$dir/photo-10bit.avif" ] || avifenc -s 8 -j 2 -y 420 -d 10 "$png" "$dir/photo-10bit.avif" >/dev/null
if [ ! -f "$dir/phone-grid.heic" ]; then
  /usr/bin/convert "$base" -crop 4096x3072+0+0 +repage -define png:compression-level=1 "$dir/grid-source.png"
  /usr/bin/python3 "$(dirname "$0")/make_heic_grid.py" "$dir/grid-source.png" "$dir/phone-grid.heic" 4032 3024 80
fi
[ -f "$dir/photo.jxl" ] || cjxl -q 90 -e 3 "$base" "$dir/photo.jxl" >/dev/null 2>&1
[ -f "$dir/photo-lossless.jxl" ] || cjxl -d 0 -e 1 "$base" "$dir/photo-lossless.jxl" >/dev/null 2>&1
t=$'\t'
scratch=$dir/null
for extension in y4m ppm; do ln -sf /dev/null "$scratch.$extension"; done
echo "WebP 4096² lossy${t}$dir/photo.webp${t}dwebp -mt${t}dwebp -mt -pam '$dir/photo.webp' -o /dev/null"
echo "WebP 4096² lossless${t}$dir/photo-lossless.webp${t}dwebp -mt${t}dwebp -mt -pam '$dir/photo-lossless.webp' -o /dev/null"
echo "HEIC 4096²${t}$dir/photo.heic${t}heif-convert (y4m)${t}heif-convert '$dir/photo.heic' '$scratch.y4m'"
echo "HEIC 4096²${t}$dir/photo.heic${t}ImageMagick (ppm)${t}/usr/bin/convert '$dir/photo.heic' ppm:/dev/null"
echo "HEIC 4032×3024 grid of 512²${t}$dir/phone-grid.heic${t}heif-convert (y4m)${t}heif-convert '$dir/phone-grid.heic' '$scratch.y4m'"
echo "HEIC 4032×3024 grid of 512²${t}$dir/phone-grid.heic${t}ImageMagick (ppm)${t}/usr/bin/convert '$dir/phone-grid.heic' ppm:/dev/null"
for avif in photo:"8-bit 4:4:4" photo-420:"8-bit 4:2:0" photo-10bit:"10-bit 4:2:0"; do
  f=$dir/${avif%%:*}.avif label="AVIF 4096² ${avif#*:}"
  echo "$label${t}$f${t}avifdec (y4m)${t}avifdec '$f' '$scratch.y4m'"
  echo "$label${t}$f${t}heif-convert (y4m)${t}heif-convert '$f' '$scratch.y4m'"
  echo "$label${t}$f${t}ImageMagick (ppm)${t}/usr/bin/convert '$f' ppm:/dev/null"
done
echo "JPEG XL 4096² lossy${t}$dir/photo.jxl${t}djxl${t}djxl '$dir/photo.jxl' '$scratch.ppm' --quiet"
echo "JPEG XL 4096² lossless${t}$dir/photo-lossless.jxl${t}djxl${t}djxl '$dir/photo-lossless.jxl' '$scratch.ppm' --quiet"
