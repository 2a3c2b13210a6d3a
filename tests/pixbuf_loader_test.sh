#!/usr/bin/env bash
# The GdkPixbuf loader module in real GTK-side programs: a loader cache made
# by gdk-pixbuf-query-loaders in a temporary folder (our module and the
# system's loaders), GDK_PIXBUF_MODULE_FILE pointing at it and our MIME types
# in a temporary data folder, as an install gives them. Then
#  - Python (python3-gi) opens corpus files with GdkPixbuf.Pixbuf.new_from_file
#    and incrementally with a PixbufLoader: pixels equal glimra-convert's;
#  - gdk-pixbuf-thumbnailer -s 256 makes a thumbnail of each that is the
#    picture scaled down;
#  - hostile files (the corpus's refused and damaged ones, cut and forged
#    copies) give a GError, never a crash.
# Usage: pixbuf_loader_test.sh MODULE GLIMRA_CONVERT SOURCE_DIR CORPUS_DIR
set -euo pipefail

module=$1 convert_bin=$2 source_dir=$3 corpus=$4
query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0 2>/dev/null || true)
[ -x "$query" ] || query=$(ls /usr/lib/*/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders 2>/dev/null | head -n 1)
moduledir=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
python=/usr/bin/python3  # Debian's, where python3-gi lives
for tool in "$query" gdk-pixbuf-thumbnailer update-mime-database compare convert "$python"; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool not installed (scripts/install-deps.sh test)" >&2; exit 1; }
done
"$python" -c 'import gi; gi.require_version("GdkPixbuf", "2.0"); from gi.repository import GdkPixbuf' ||
  { echo "FAIL: python3-gi with GdkPixbuf 2.0 not installed" >&2; exit 1; }
if [ ! -d "$corpus" ]; then
  echo "sample corpus $corpus not found; skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$query" "$module" "$moduledir"/*.so >"$work/loaders.cache" 2>"$work/query.log"
grep -q '"glimra"' "$work/loaders.cache" || { cat "$work/query.log" >&2; echo "FAIL: module not in the cache" >&2; exit 1; }
mkdir -p "$work/share/mime/packages" "$work/files" "$work/hostile"
cp "$source_dir/data/glimra-view-mime.xml" "$work/share/mime/packages/glimra-view.xml"
update-mime-database "$work/share/mime" >/dev/null 2>&1
export GDK_PIXBUF_MODULE_FILE=$work/loaders.cache XDG_DATA_DIRS=$work/share:/usr/share

good=(
  dds/dxt1_50x50_alphablocks_qt.dds dds/dxt5_320x200_allegro.dds dds/a8r8g8b8_64x64_qt.dds dds/r5g6b5_64x64_qt.dds
  iff/ham6_124x124_kimg.iff iff/ehb6-cmap64_320x256_zigimg.iff iff/pbm8_380x133_zigimg.iff
  pcx/pcx8_320x200_logo_allegro.pcx pcx/pcx8_371x150_bpl371_pillow.pcx
  atari/pi1_low_mouse_pillowdegas.pi1 atari/pi2_medium_valentine_pillowdegas.pi2
  atari/pi3_high_hidden_pillowdegas.pi3 atari/pc1_low_ammo_pillowdegas.pc1 atari/neo_low_medusa_onyx.neo
)
for file in "${good[@]}"; do
  cp "$corpus/$file" "$work/files/"
  name=$(basename "$file")
  "$convert_bin" "$work/files/$name" "$work/files/$name.pam"
done

# Hostile copies: each good file cut in half and to its first 40 bytes, and
# headers that claim pictures of 65535 x 65535 and more.
for file in "${good[@]}"; do
  name=$(basename "$file") ext=${file##*.}
  head -c $(($(stat -c %s "$corpus/$file") / 2)) "$corpus/$file" >"$work/hostile/half-$name"
  head -c 40 "$corpus/$file" >"$work/hostile/head-$name"
done
"$python" - "$work/hostile" <<'EOF'
import struct, sys
out = sys.argv[1]
dds = bytearray(open(sys.argv[1] + "/../files/dxt5_320x200_allegro.dds", "rb").read())
struct.pack_into("<II", dds, 12, 0x7FFFFFFF, 0x7FFFFFFF)
open(out + "/huge.dds", "wb").write(dds)
iff = bytearray(open(sys.argv[1] + "/../files/ham6_124x124_kimg.iff", "rb").read())
at = iff.index(b"BMHD") + 8
struct.pack_into(">HH", iff, at, 0xFFFF, 0xFFFF)
open(out + "/huge.iff", "wb").write(iff)
pcx = bytearray(open(sys.argv[1] + "/../files/pcx8_320x200_logo_allegro.pcx", "rb").read())
struct.pack_into("<HHHH", pcx, 4, 0, 0, 0x7FFF, 0x7FFF)
struct.pack_into("<H", pcx, 66, 0x7FFF)
open(out + "/huge.pcx", "wb").write(pcx)
EOF
for file in "$corpus"/*/neg_* "$corpus"/*/edge_*; do
  case $file in *.dds | *.iff | *.pcx | *.pi? | *.pc? | *.neo) cp "$file" "$work/hostile/" ;; esac
done

"$python" - "$work/files" "$work/hostile" "${good[@]}" <<'EOF'
import os, sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib

files, hostile, good = sys.argv[1], sys.argv[2], [os.path.basename(f) for f in sys.argv[3:]]
failures = 0

def pam_rgba(path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2])
    return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), data[end:]

def pixbuf_rgba(pixbuf):
    width, height, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    channels, pixels = pixbuf.get_n_channels(), pixbuf.get_pixels()
    rows = []
    for y in range(height):
        row = pixels[y * stride:y * stride + width * channels]
        if channels == 3:
            row = b"".join(row[i:i + 3] + b"\xff" for i in range(0, len(row), 3))
        rows.append(row)
    return b"".join(rows)

# A program that knows the type feeds the bytes in pieces; the Atari screens
# have no signature to be recognised by.
def incremental(path):
    loader = GdkPixbuf.PixbufLoader.new_with_type("glimra")
    data = open(path, "rb").read()
    for at in range(0, len(data), 4096):
        loader.write(data[at:at + 4096])
    loader.close()
    return loader.get_pixbuf()

for name in good:
    path = os.path.join(files, name)
    width, height, want = pam_rgba(path + ".pam")
    for how, load in (("new_from_file", GdkPixbuf.Pixbuf.new_from_file), ("PixbufLoader", incremental)):
        try:
            pixbuf = load(path)
        except GLib.Error as error:
            print(f"FAIL: {name} ({how}): {error.message}")
            failures += 1
            continue
        got = (pixbuf.get_width(), pixbuf.get_height())
        if got != (width, height) or pixbuf_rgba(pixbuf) != want:
            print(f"FAIL: {name} ({how}): {got[0]}x{got[1]}, pixels differ from glimra-convert's")
            failures += 1
        elif how == "new_from_file":
            print(f"ok: {name} {width}x{height}, same pixels as glimra-convert")

refused = 0
for name in sorted(os.listdir(hostile)):
    try:
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(os.path.join(hostile, name))
        # Files our readers still make something of (short Atari screens read
        # as zeros, DDS files the viewer shows) must at least be whole pictures.
        if pixbuf.get_width() < 1 or len(pixbuf.get_pixels()) < pixbuf.get_rowstride() * (pixbuf.get_height() - 1):
            print(f"FAIL: {name}: a broken pixbuf")
            failures += 1
    except GLib.Error:
        refused += 1
# A DDS file cut short still shows, its missing blocks black, as in the viewer.
for name in ("huge.dds", "huge.iff", "huge.pcx", "head-dxt5_320x200_allegro.dds", "head-ham6_124x124_kimg.iff",
             "half-ham6_124x124_kimg.iff", "head-pcx8_320x200_logo_allegro.pcx"):
    try:
        GdkPixbuf.Pixbuf.new_from_file(os.path.join(hostile, name))
        print(f"FAIL: {name} gave a picture")
        failures += 1
    except GLib.Error as error:
        pass
print(f"hostile: {refused} of {len(os.listdir(hostile))} refused with a GError, no crash")
sys.exit(1 if failures else 0)
EOF

# gdk-pixbuf-thumbnailer, as file managers run it.
failures=0
for file in "${good[@]}"; do
  name=$(basename "$file")
  gdk-pixbuf-thumbnailer -s 256 "$work/files/$name" "$work/thumb.png" ||
    { echo "FAIL: gdk-pixbuf-thumbnailer $name" >&2; failures=$((failures + 1)); continue; }
  read -r width height <<<"$(identify -format '%w %h' "$work/thumb.png")"
  convert "$work/files/$name.pam" -scale "${width}x${height}!" -background grey50 -flatten "$work/reference.png"
  convert "$work/thumb.png" -background grey50 -flatten "$work/thumb-flat.png"
  rmse=$( (compare -metric RMSE "$work/thumb-flat.png" "$work/reference.png" null: 2>&1 || true) | sed 's/.*(\(.*\))/\1/')
  # gdk-pixbuf scales with its own filter: close to a box filter, not equal.
  if awk -v e="$rmse" 'BEGIN { exit !(e < 0.06) }'; then
    echo "ok: thumbnail of $name ${width}x${height}, RMSE $rmse"
  else
    echo "FAIL: thumbnail of $name differs from the scaled picture: RMSE $rmse" >&2
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ]
