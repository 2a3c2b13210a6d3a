#!/usr/bin/env bash
# The thumbnailer entry with a real consumer: tumbler, on a private session
# bus, with the entry as installed in a temporary data folder and a private
# thumbnail cache, is asked over D-Bus to thumbnail an Atari ST, an IFF, a DDS
# and a PCX picture. Each PNG it leaves in the cache must be our picture
# scaled down: compared with glimra-convert's full picture scaled by
# ImageMagick's box filter. The D-Bus client is a few lines of Python (Gio).
# Usage: thumbnailer_test.sh GLIMRA_CONVERT SOURCE_DIR CORPUS_DIR
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  # Runs inside dbus-run-session with the private folders in the environment.
  shift
  tumblerd=$1
  shift
  "$tumblerd" >"$WORK/tumblerd.log" 2>&1 &
  tumbler_pid=$!
  trap 'kill $tumbler_pid 2>/dev/null || true' EXIT
  service=org.freedesktop.thumbnails.Thumbnailer1
  for _ in $(seq 100); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner $service 2>/dev/null | grep -q true && break
    sleep 0.1
  done
  # Tumbler sends Finished, for a request once every file of it is done, to
  # the client that queued it alone: one client does both.
  status=0
  /usr/bin/python3 - "$@" <<'PYTHON' || status=$?
import sys
from gi.repository import Gio, GLib
args = sys.argv[1:]
uris, types = args[0::2], args[1::2]
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
name = "org.freedesktop.thumbnails.Thumbnailer1"
loop, state = GLib.MainLoop(), {"handle": None, "finished": set(), "errors": []}
def on_signal(connection, sender, path, interface, signal, parameters):
    if signal == "Finished":
        state["finished"].add(parameters[0])
    elif signal == "Error":
        state["errors"].append(parameters[1:])
    if state["handle"] in state["finished"]:
        loop.quit()
bus.signal_subscribe(name, name, None, "/org/freedesktop/thumbnails/Thumbnailer1", None,
                     Gio.DBusSignalFlags.NONE, on_signal)
# Generous: on a busy 2-core machine activating tumblerd alone took over 10 s.
reply = bus.call_sync(name, "/org/freedesktop/thumbnails/Thumbnailer1", name, "Queue",
                      GLib.Variant("(asasssu)", (uris, types, "normal", "default", 0)),
                      None, Gio.DBusCallFlags.NONE, 60000, None)
state["handle"] = reply.unpack()[0]
if state["handle"] not in state["finished"]:
    GLib.timeout_add_seconds(90, loop.quit)
    loop.run()
for error in state["errors"]:
    print("tumbler error:", error, file=sys.stderr)
sys.exit(0 if state["handle"] in state["finished"] else 1)
PYTHON
  [ $status -eq 0 ] || cat "$WORK/tumblerd.log" >&2
  exit $status
fi

convert_bin=$1 source_dir=$2 corpus=$3
tumblerd=$(ls /usr/lib/*/tumbler-1/tumblerd 2>/dev/null | head -n 1)
for tool in dbus-run-session gdbus compare convert "$tumblerd"; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool not installed (scripts/install-deps.sh test)" >&2; exit 1; }
done
/usr/bin/python3 -c 'from gi.repository import Gio' ||
  { echo "FAIL: python3-gi not installed (scripts/install-deps.sh test)" >&2; exit 1; }
if [ ! -d "$corpus" ]; then
  echo "sample corpus $corpus not found; skipped"
  exit 77
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/share/thumbnailers" "$WORK/bin" "$WORK/cache" "$WORK/home" "$WORK/config" "$WORK/pics"
cp "$source_dir/data/glimra-view.thumbnailer" "$WORK/share/thumbnailers/"
ln -s "$convert_bin" "$WORK/bin/glimra-convert"

# name in the corpus | name here | MIME type the file manager would give
files=(
  "atari/pi1_low_mouse_pillowdegas.pi1|mouse.pi1|image/x-degas"
  "iff/ehb6-cmap64_320x256_zigimg.iff|ehb.iff|image/x-ilbm"
  "dds/dxt5_320x200_allegro.dds|mysha.dds|image/x-dds"
  "pcx/pcx8_320x200_logo_allegro.pcx|logo.pcx|image/vnd.zbrush.pcx"
)
queue=()
for entry in "${files[@]}"; do
  IFS='|' read -r from name type <<<"$entry"
  cp "$corpus/$from" "$WORK/pics/$name"
  queue+=("file://$WORK/pics/$name" "$type")
done

env PATH="$WORK/bin:$PATH" XDG_DATA_DIRS="$WORK/share:/usr/share" XDG_DATA_HOME="$WORK/home/.local/share" \
  XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config" HOME="$WORK/home" WORK="$WORK" \
  dbus-run-session -- bash "$0" --inside "$tumblerd" "${queue[@]}"

failures=0
for entry in "${files[@]}"; do
  IFS='|' read -r from name type <<<"$entry"
  uri="file://$WORK/pics/$name"
  thumb="$WORK/cache/thumbnails/normal/$(printf '%s' "$uri" | md5sum | cut -d' ' -f1).png"
  if [ ! -f "$thumb" ]; then
    echo "FAIL: no thumbnail of $name in the cache" >&2
    failures=$((failures + 1))
    continue
  fi
  "$convert_bin" "$WORK/pics/$name" "$WORK/full.png"
  size=$(identify -format '%w %h' "$thumb")
  read -r width height <<<"$size"
  [ "$width" -eq 128 ] || [ "$height" -eq 128 ] || { echo "FAIL: $name thumbnail is $size" >&2; failures=$((failures + 1)); }
  # Transparent parts are compared as they show: over grey.
  convert "$WORK/full.png" -scale "${width}x${height}!" -background grey50 -flatten "$WORK/reference.png"
  convert "$thumb" -background grey50 -flatten "$WORK/thumb.png"
  # Normalised root-mean-square difference; a wrong picture, a shifted or
  # nearest-pixel one lies far above this.
  rmse=$( (compare -metric RMSE "$WORK/thumb.png" "$WORK/reference.png" null: 2>&1 || true) | sed 's/.*(\(.*\))/\1/')
  if awk -v e="$rmse" 'BEGIN { exit !(e < 0.01) }'; then
    echo "ok: $name ($type) → ${width}x${height}, RMSE $rmse"
  else
    echo "FAIL: $name thumbnail differs from the scaled picture: RMSE $rmse" >&2
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ]
