#!/usr/bin/env bash
# Start-up and next-picture times of glimra-view against feh, side by side
# under one Xvfb (1280 x 800, no window manager), timed by what the screen
# shows (bench/paint_timer.cpp):
#   start-up: from exec to the first paint of a 4096 x 4096 JPEG given on the
#             command line (feh -. scales it down to the screen, as we do);
#   next:     from a Right key press to the next 1920 x 1080 JPEG painted.
# Usage: bench/window_bench.sh GLIMRA_VIEW [RUNS]
set -euo pipefail
viewer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
runs=${2:-7}
. "$(dirname "$0")/screen_session.sh"
picture "$work/big.jpg" 4096 4096 "${colours[0]}"
mkdir "$work/folder"
for i in 0 1 2 3; do picture "$work/folder/p$i.jpg" 1920 1080 "${colours[$i]}"; done
mkdir -p "$work/home"
printf '20\r\n20\r\n1000\r\n700\r\n' >"$work/home/Glimra_viewer.inf"
export HOME=$work/home


echo "start-up, 4096 x 4096 JPEG on the command line, ms to first paint ($runs runs each, alternating):"
: >"$work/start-glimra"; : >"$work/start-feh"
for _ in $(seq "$runs"); do
  "$work/paint_timer" start ${colours[0]} -- "$viewer" "$work/big.jpg" >>"$work/start-glimra"
  "$work/paint_timer" start ${colours[0]} -- feh -. "$work/big.jpg" >>"$work/start-feh"
done
echo "  glimra-view  median $(median <"$work/start-glimra")  all: $(xargs <"$work/start-glimra")"
echo "  feh -.       median $(median <"$work/start-feh")  all: $(xargs <"$work/start-feh")"

next_run() {  # label command... (showing p0.jpg of the folder)
  local label=$1
  shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  "$work/paint_timer" start ${colours[0]} -- sleep 30 >/dev/null  # first picture up
  local seq=()
  for _ in $(seq "$runs"); do for i in 1 2 3 0; do seq+=(${colours[$i]}); done; done
  "$work/paint_timer" next "${seq[@]}" >"$work/next-$label"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
echo "next picture, folder of 1920 x 1080 JPEGs, ms from Right to the next picture painted ($((runs * 4)) presses each):"
next_run glimra "$viewer" "$work/folder/p0.jpg"
next_run feh feh -. --sort filename --start-at "$work/folder/p0.jpg" "$work/folder"
echo "  glimra-view  median $(median <"$work/next-glimra")  all: $(xargs <"$work/next-glimra")"
echo "  feh -.       median $(median <"$work/next-feh")  all: $(xargs <"$work/next-feh")"
