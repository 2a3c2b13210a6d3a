#!/usr/bin/env bash
# Side-by-side rows for DDS: 4096 x 4096 DXT1, DXT5 and uncompressed
# A8R8G8B8 files made by ImageMagick from one generated picture with alpha.
set -euo pipefail
dir=$1
mkdir -p "$dir"
base=$dir/dds-base.png
if [ ! -f "$base" ]; then
  convert -size 4096x4096 -seed 11 plasma:fractal -blur 0x1 \
    \( -size 4096x4096 gradient:white-gray20 \) -alpha off -compose CopyOpacity -composite -depth 8 "$base"
fi
for kind in dxt1 dxt5 none; do
  [ -f "$dir/picture-$kind.dds" ] ||
    convert "$base" -define dds:compression=$kind -define dds:mipmaps=0 "$dir/picture-$kind.dds"
done
t=$'\t'
echo "DDS DXT1 4096²${t}$dir/picture-dxt1.dds${t}ImageMagick${t}/usr/bin/convert '$dir/picture-dxt1.dds' rgba:- >/dev/null"
echo "DDS DXT5 4096²${t}$dir/picture-dxt5.dds${t}ImageMagick${t}/usr/bin/convert '$dir/picture-dxt5.dds' rgba:- >/dev/null"
# ImageMagick decoding alone (on every core), its output thrown away inside.
echo "DDS DXT1 4096² (null:)${t}$dir/picture-dxt1.dds${t}ImageMagick null:${t}/usr/bin/convert '$dir/picture-dxt1.dds' null:"
echo "DDS DXT5 4096² (null:)${t}$dir/picture-dxt5.dds${t}ImageMagick null:${t}/usr/bin/convert '$dir/picture-dxt5.dds' null:"
echo "DDS A8R8G8B8 4096²${t}$dir/picture-none.dds${t}ImageMagick${t}/usr/bin/convert '$dir/picture-none.dds' rgba:- >/dev/null"
