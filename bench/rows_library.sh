#!/usr/bin/env bash
# Side-by-side rows for the formats read through libraries: 4096 x 4096
# JPEG, PNG and TIFF made from one generated picture (ImageMagick).
# ImageMagick is called as /usr/bin/convert: a "convert" earlier on PATH may be
# a wrapper whose own start-up would be timed with it.
set -euo pipefail
dir=$1
mkdir -p "$dir"
base=$dir/library-base.ppm
if [ ! -f "$base" ]; then
  convert -size 4096x4096 -seed 7 plasma:fractal -blur 0x1 -depth 8 "$base"
fi
[ -f "$dir/photo.jpg" ] || convert "$base" -quality 90 "$dir/photo.jpg"
[ -f "$dir/photo.png" ] || convert "$base" -define png:compression-level=6 "$dir/photo.png"
[ -f "$dir/photo.tiff" ] || convert "$base" -compress none "$dir/photo.tiff"
t=$'\t'
echo "JPEG 4096²${t}$dir/photo.jpg${t}djpeg${t}djpeg -outfile /dev/null '$dir/photo.jpg'"
echo "JPEG 4096²${t}$dir/photo.jpg${t}ImageMagick${t}/usr/bin/convert '$dir/photo.jpg' rgba:- >/dev/null"
echo "PNG 4096²${t}$dir/photo.png${t}pngtopam${t}pngtopam '$dir/photo.png' >/dev/null"
echo "PNG 4096²${t}$dir/photo.png${t}ImageMagick${t}/usr/bin/convert '$dir/photo.png' rgba:- >/dev/null"
echo "TIFF 4096²${t}$dir/photo.tiff${t}tifftopnm${t}tifftopnm '$dir/photo.tiff' >/dev/null 2>&1"
echo "TIFF 4096²${t}$dir/photo.tiff${t}ImageMagick${t}/usr/bin/convert '$dir/photo.tiff' rgba:- >/dev/null"
