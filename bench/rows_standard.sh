#!/usr/bin/env bash
# Side-by-side rows for our own BMP, TGA and icon readers: 4096 x 4096 BMP
# (24-bit) and TGA (raw and RLE) made from one generated picture, and a 128-pixel icon set (32-bit bitmaps with masks).
set -euo pipefail
# Debian's own ImageMagick, called directly: a wrapper earlier in PATH would
# add its own start-up to every competitor run.
im=/usr/bin/convert
[ -x "$im" ] || im=convert
dir=$1
mkdir -p "$dir"
base=$dir/library-base.ppm
if [ ! -f "$base" ]; then
  "$im" -size 4096x4096 -seed 7 plasma:fractal -blur 0x1 -depth 8 "$base"
fi
[ -f "$dir/photo.bmp" ] || "$im" "$base" -type TrueColor "BMP3:$dir/photo.bmp"
# netpbm writes the TGA files: this ImageMagick stores the top row first
# while its header announces a bottom-left origin.
[ -f "$dir/photo.tga" ] || pamtotga -rgb -norle "$base" >"$dir/photo.tga"
[ -f "$dir/photo-rle.tga" ] || pamtotga -rgb "$base" >"$dir/photo-rle.tga"
[ -f "$dir/icons.ico" ] || "$im" "$base" -define icon:auto-resize=128,64,32,16 "$dir/icons.ico"
t=$'\t'
echo "BMP 4096² 24-bit${t}$dir/photo.bmp${t}bmptopnm${t}bmptopnm '$dir/photo.bmp' >/dev/null 2>&1"
echo "BMP 4096² 24-bit${t}$dir/photo.bmp${t}ImageMagick${t}'$im' '$dir/photo.bmp' rgba:- >/dev/null"
echo "TGA 4096² 24-bit${t}$dir/photo.tga${t}ImageMagick${t}'$im' '$dir/photo.tga' rgba:- >/dev/null"
echo "TGA 4096² 24-bit${t}$dir/photo.tga${t}tgatoppm${t}tgatoppm '$dir/photo.tga' >/dev/null 2>&1"
echo "TGA 4096² 24-bit RLE${t}$dir/photo-rle.tga${t}ImageMagick${t}'$im' '$dir/photo-rle.tga' rgba:- >/dev/null"
echo "ICO 128² 32-bit${t}$dir/icons.ico${t}ImageMagick${t}'$im' '$dir/icons.ico[0]' rgba:- >/dev/null"
echo "ICO 128² 32-bit${t}$dir/icons.ico${t}winicontopam${t}winicontopam '$dir/icons.ico' >/dev/null 2>&1"
