#!/usr/bin/env bash
# Side-by-side rows for WebP, AVIF, HEIC and JPEG XL: 4096 x 4096 files encoded
# by Debian's own tools from the one generated picture the library rows use,
# against Debian's decoders. Each competitor writes the output it writes
# fastest: dwebp raw PAM, heif-convert and avifdec raw Y4M (YCbCr, so they skip
# the conversion to RGB that we do), djxl PPM; glimra-convert writes PAM.
# The encoders are slow at this size (AVIF most, minutes): files are kept.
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
[ -f "$dir/photo.jxl" ] || cjxl -q 90 -e 3 "$base" "$dir/photo.jxl" >/dev/null 2>&1
[ -f "$dir/photo-lossless.jxl" ] || cjxl -d 0 -e 1 "$base" "$dir/photo-lossless.jxl" >/dev/null 2>&1
t=$'\t'
scratch=$dir/competitor-out
echo "WebP 4096² lossy${t}$dir/photo.webp${t}dwebp -mt${t}dwebp -mt -pam '$dir/photo.webp' -o /dev/null"
echo "WebP 4096² lossless${t}$dir/photo-lossless.webp${t}dwebp -mt${t}dwebp -mt -pam '$dir/photo-lossless.webp' -o /dev/null"
echo "HEIC 4096²${t}$dir/photo.heic${t}heif-convert (y4m)${t}heif-convert '$dir/photo.heic' '$scratch.y4m'"
echo "AVIF 4096²${t}$dir/photo.avif${t}heif-convert (y4m)${t}heif-convert '$dir/photo.avif' '$scratch.y4m'"
echo "AVIF 4096²${t}$dir/photo.avif${t}avifdec (y4m)${t}avifdec '$dir/photo.avif' '$scratch.y4m'"
echo "JPEG XL 4096² lossy${t}$dir/photo.jxl${t}djxl${t}djxl '$dir/photo.jxl' '$scratch.ppm' --quiet"
echo "JPEG XL 4096² lossless${t}$dir/photo-lossless.jxl${t}djxl${t}djxl '$dir/photo-lossless.jxl' '$scratch.ppm' --quiet"
