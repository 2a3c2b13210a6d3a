#!/usr/bin/env bash
# Side-by-side rows for the Atari ST screens against netpbm's converters
# (ImageMagick reads none of these formats). PI1 and PI3 come from netpbm's
# own encoders over a generated picture; the PC1 (Degas Elite, PackBits) and
# the NEO carry the same PI1 screen, packed and re-headed here.
set -euo pipefail
dir=$1
mkdir -p "$dir"
if [ ! -f "$dir/atari.pi1" ]; then
  convert -size 320x200 -seed 7 plasma:fractal -colors 16 -depth 8 ppm:- | ppmtopi1 >"$dir/atari.pi1" 2>/dev/null
fi
if [ ! -f "$dir/atari.pi3" ]; then
  convert -size 640x400 -seed 7 plasma:fractal -colorspace gray -ordered-dither o8x8 pbm:- | pbmtopi3 >"$dir/atari.pi3" 2>/dev/null
fi
if [ ! -f "$dir/atari.pc1" ] || [ ! -f "$dir/atari.neo" ]; then
  python3 - "$dir" <<'PY'
import sys
d = sys.argv[1]
pi1 = open(f"{d}/atari.pi1", "rb").read()
palette, screen = pi1[2:34], pi1[34:34 + 32000]

def packbits(data):
    out, i = bytearray(), 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run >= 3:
            out += bytes([257 - run, data[i]]); i += run; continue
        n = 0
        while i + n < len(data) and n < 128 and not (
                i + n + 2 < len(data) and data[i + n] == data[i + n + 1] == data[i + n + 2]):
            n += 1
        out += bytes([n - 1]) + data[i:i + n]; i += n
    return bytes(out)

body = bytearray()
for y in range(200):
    line = screen[y * 160:(y + 1) * 160]
    for plane in range(4):
        part = b"".join(line[g * 8 + plane * 2:g * 8 + plane * 2 + 2] for g in range(20))
        body += packbits(part)
open(f"{d}/atari.pc1", "wb").write(bytes([0x80, 0]) + palette + body)
open(f"{d}/atari.neo", "wb").write(bytes(4) + palette + bytes(92) + screen)
PY
fi
t=$'\t'
echo "Degas PI1 320×200${t}$dir/atari.pi1${t}pi1toppm${t}pi1toppm '$dir/atari.pi1' >/dev/null"
echo "Degas Elite PC1 320×200${t}$dir/atari.pc1${t}pc1toppm${t}pc1toppm '$dir/atari.pc1' >/dev/null"
echo "Degas PI3 640×400${t}$dir/atari.pi3${t}pi3topbm${t}pi3topbm '$dir/atari.pi3' >/dev/null"
echo "NEOchrome 320×200${t}$dir/atari.neo${t}neotoppm${t}neotoppm '$dir/atari.neo' >/dev/null"
