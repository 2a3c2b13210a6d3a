#!/usr/bin/env bash
# Whole-process figures for 4096 x 4096 textures of random blocks: DXT1 and
# DXT5 with the legacy header, BC7_UNORM and BC6H_UF16 with the DX10 header.
# Ours on both cores and pinned to one (the one-thread decode), ImageMagick
# writing RGBA and decoding to null: (both on every core), Pillow loading.
# Usage: bench/dds_textures.sh BUILD_DIR WORK_DIR [RUNS]
set -euo pipefail
build=$1
dir=$2
runs=${3:-20}
mkdir -p "$dir"
python3 - "$dir" <<'PY'
import os, random, struct, sys
side = 4096
folder = sys.argv[1]
random.seed(5)

def header(four_cc, dxgi=None):
    h = bytearray(128)
    struct.pack_into('<7I', h, 0, 0x20534444, 124, 0x1007, side, side, 0, 0)
    struct.pack_into('<3I', h, 76, 32, 4, int.from_bytes(four_cc, 'little'))
    struct.pack_into('<I', h, 108, 0x1000)
    if dxgi is not None:
        h += struct.pack('<5I', dxgi, 3, 0, 1, 0)  # a 2D texture, one slice
    return bytes(h)

blocks = (side // 4) ** 2
for name, four_cc, block_bytes, dxgi in [('dxt1', b'DXT1', 8, None), ('dxt5', b'DXT5', 16, None),
                                         ('bc7', b'DX10', 16, 98), ('bc6h', b'DX10', 16, 95)]:
    path = os.path.join(folder, f'random-{name}.dds')
    if os.path.exists(path):
        continue
    data = bytearray(random.randbytes(blocks * block_bytes))
    if name == 'dxt1':
        # No block may be the marker of 1-bit alpha.
        for i in range(0, len(data), 8):
            if data[i:i + 4] == b'\0\0\1\0':
                data[i] = 1
    with open(path, 'wb') as f:
        f.write(header(four_cc, dxgi) + data)
PY
convert=$(realpath "$build/glimra-convert")
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in dxt1 dxt5 bc7 bc6h; do
  f=$dir/random-$kind.dds
  cmds=("$convert $f -" "taskset -c 0 $convert $f -")
  case $kind in
    dxt1|dxt5) cmds+=("/usr/bin/convert $f rgba:-" "/usr/bin/convert $f null:") ;;
    *) cmds+=("/usr/bin/python3 -c \"from PIL import Image; Image.open('$f').load()\"") ;;
  esac
  hyperfine -N -w 3 -r "$runs" --output=null --export-json "$dir/$kind.json" "${cmds[@]}" >/dev/null
  python3 - "$dir/$kind.json" "$kind" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))['results']:
    print(f"{sys.argv[2]}\tbest {min(r['times']) * 1000:7.1f} ms\tmedian {r['median'] * 1000:7.1f} ms\t{r['command']}")
PY
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
