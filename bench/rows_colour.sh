#!/usr/bin/env bash
# Side-by-side rows for colour profiles: one 24-megapixel photo-like JPEG
# (6000 x 4000 plasma, quality 92), untagged and with colord-data's Adobe RGB
# profile spliced in as an APP2 segment (the same coded data: only the
# profile differs). The colour-managed competitors convert it to sRGB.
set -euo pipefail
im=/usr/bin/convert
[ -x "$im" ] || im=convert
dir=$1
mkdir -p "$dir"
adobe=/usr/share/color/icc/colord/AdobeRGB1998.icc
srgb=/usr/share/color/icc/colord/sRGB.icc
plain=$dir/photo24.jpg
tagged=$dir/photo24-adobe.jpg
if [ ! -f "$plain" ]; then
  "$im" -size 3000x2000 -seed 7 plasma:fractal -resize '6000x4000!' -quality 92 "$plain"
fi
if [ ! -f "$tagged" ]; then
  /usr/bin/python3 - "$plain" "$adobe" "$tagged" <<'PYTHON'
import sys
photo, profile = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
body = b"ICC_PROFILE\0\x01\x01" + profile
segment = b"\xff\xe2" + (len(body) + 2).to_bytes(2, "big") + body
open(sys.argv[3], "wb").write(photo[:2] + segment + photo[2:])
PYTHON
fi
t=$'\t'
echo "JPEG 24 MP untagged${t}$plain${t}djpeg${t}djpeg -outfile /dev/null '$plain'"
echo "JPEG 24 MP Adobe RGB${t}$tagged${t}djpeg (no conversion)${t}djpeg -outfile /dev/null '$tagged'"
echo "JPEG 24 MP Adobe RGB${t}$tagged${t}jpgicc (to sRGB)${t}jpgicc -q 92 '$tagged' '$dir/jpgicc-out.jpg'"
echo "JPEG 24 MP Adobe RGB${t}$tagged${t}ImageMagick (to sRGB)${t}'$im' '$tagged' -profile '$srgb' rgba:- >/dev/null"
