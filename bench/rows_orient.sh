#!/usr/bin/env bash
# Side-by-side rows for photos that carry an EXIF orientation: one
# 6000 x 4000 (24-megapixel) JPEG as a camera writes it, stored as is and
# with an APP1 EXIF segment saying orientation 6 (a phone held upright).
# ImageMagick turns it with -auto-orient; djpeg on the file as stored is the
# cost of the decode alone.
set -euo pipefail
im=/usr/bin/convert
[ -x "$im" ] || im=convert
dir=$1
mkdir -p "$dir"
plain=$dir/photo24.jpg
if [ ! -f "$plain" ]; then
  "$im" -size 6000x4000 -seed 7 plasma:fractal -blur 0x1 -quality 90 "$plain"
fi
# Orientation 6 in the first directory of a little-endian EXIF block.
if [ ! -f "$dir/photo24-6.jpg" ]; then
  { head -c 2 "$plain"
    printf '\xff\xe1\x00\x22Exif\x00\x00II*\x00\x08\x00\x00\x00\x01\x00'
    printf '\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00'
    tail -c +3 "$plain"; } >"$dir/photo24-6.jpg"
fi
t=$'\t'
echo "JPEG 6000×4000${t}$plain${t}djpeg${t}djpeg -outfile /dev/null '$plain'"
echo "JPEG 6000×4000 orientation 6${t}$dir/photo24-6.jpg${t}djpeg, file as stored${t}djpeg -outfile /dev/null '$plain'"
echo "JPEG 6000×4000 orientation 6${t}$dir/photo24-6.jpg${t}ImageMagick -auto-orient${t}'$im' '$dir/photo24-6.jpg' -auto-orient rgba:- >/dev/null"
