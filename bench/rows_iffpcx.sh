#!/usr/bin/env bash
# Side-by-side rows for the IFF and PCX decoders: 4096 x 4096 ILBMs (24
# planes, 8 planes ByteRun1, HAM8) and a 4000 x 3000 256-colour PCX, written
# by netpbm's own encoders from one generated picture. ImageMagick reads PCX
# but not ILBM, so the ILBM rows have netpbm alone.
set -euo pipefail
dir=$1
mkdir -p "$dir"
base=$dir/iffpcx-base.ppm
if [ ! -f "$base" ]; then
  convert -size 4096x4096 -seed 11 plasma:fractal -blur 0x1 -depth 8 "$base"
fi
# 216 colours at most: an 8-plane palette picture without a slow quantiser.
few=$dir/iffpcx-216.ppm
[ -f "$few" ] || convert "$base" +dither -posterize 6 -depth 8 "$few"
[ -f "$dir/deep24.iff" ] || ppmtoilbm -24force -compress "$base" >"$dir/deep24.iff" 2>/dev/null
[ -f "$dir/planes8.iff" ] || ppmtoilbm -maxplanes 8 -compress "$few" >"$dir/planes8.iff" 2>/dev/null
[ -f "$dir/ham8.iff" ] || ppmtoilbm -hamforce -aga -compress "$base" >"$dir/ham8.iff" 2>/dev/null
if [ ! -f "$dir/picture.pcx" ]; then
  convert "$few" -resize '4000x3000!' +dither -posterize 6 -depth 8 "$dir/iffpcx-4000.ppm"
  ppmtopcx -8bit "$dir/iffpcx-4000.ppm" >"$dir/picture.pcx" 2>/dev/null
fi
t=$'\t'
echo "ILBM 24 planes 4096²${t}$dir/deep24.iff${t}ilbmtoppm${t}ilbmtoppm '$dir/deep24.iff' >/dev/null 2>&1"
echo "ILBM 8 planes ByteRun1 4096²${t}$dir/planes8.iff${t}ilbmtoppm${t}ilbmtoppm '$dir/planes8.iff' >/dev/null 2>&1"
echo "ILBM HAM8 4096²${t}$dir/ham8.iff${t}ilbmtoppm${t}ilbmtoppm '$dir/ham8.iff' >/dev/null 2>&1"
echo "PCX 256 colours 4000×3000${t}$dir/picture.pcx${t}pcxtoppm${t}pcxtoppm '$dir/picture.pcx' >/dev/null 2>&1"
echo "PCX 256 colours 4000×3000${t}$dir/picture.pcx${t}ImageMagick${t}/usr/bin/convert '$dir/picture.pcx' rgba:- >/dev/null"
