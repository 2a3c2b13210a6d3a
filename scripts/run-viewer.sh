#!/usr/bin/env bash
# Runs the viewer on a picture: run-viewer.sh GLIMRA_VIEW PICTURE.
# With a display, the viewer simply runs. Without one it runs under a
# private Xvfb: once the picture is shown, a screenshot of the window is
# saved as a PNG, its path is printed, and the viewer is told to quit.
set -euo pipefail

viewer=$1
picture=$2

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$viewer" "$picture"
fi

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "run-viewer: $tool missing (scripts/install-deps.sh run)" >&2; exit 1; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "run-viewer: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# A home of its own, so that this run neither reads nor rewrites the user's
# window geometry; its settings file asks for a comfortable window.
mkdir -p "$work/home"
printf '80\r\n40\r\n1000\r\n700\r\n' >"$work/home/Glimra_viewer.inf"
HOME=$work/home "$viewer" "$picture" &
viewer_pid=$!
pids+=("$viewer_pid")

# The title names the file once its picture is shown.
name=$(basename "$picture" | tr '[:upper:]' '[:lower:]')
win=
for _ in $(seq 200); do
  win=$(xdotool search --name "^Glimra_View  " 2>/dev/null | head -n1 || true)
  [ -n "$win" ] && break
  kill -0 "$viewer_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$win" ]; then
  echo "run-viewer: the viewer showed no picture of $picture within 10 s" >&2
  exit 1
fi
sleep 0.5  # the first paint, and the re-layout after the width fit
out_dir=$(cd "$(dirname "$viewer")" && pwd)
shot="$out_dir/glimra-view-${name%.*}.png"
import -window "$win" "$shot"
xdotool key --window "$win" Escape 2>/dev/null || true
for _ in $(seq 60); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.05; done
echo "no display: ran the viewer under Xvfb on $picture; screenshot of its window: $shot"
