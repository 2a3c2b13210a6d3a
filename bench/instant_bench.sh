#!/usr/bin/env bash
# What the decoded-picture cache and the read-ahead buy, under one Xvfb
# (1280 x 800, no window manager), timed by what the screen shows
# (bench/paint_timer.cpp), against the same viewer without them when
# BASELINE is given, and against feh, imv and nsxiv where they are installed:
#   start-up: exec to the first paint of a 4096 x 4096 JPEG on the command line;
#   zoom:     keypad + and - in full screen, key to the zoomed picture painted,
#             on a 4096 x 4096 PNG and a 6000 x 4000 JPEG;
#   next:     Right to the next 6000 x 4000 JPEG painted, after the previous
#             one was shown for 1.5 s, and pressed again at once;
#   memory:   resident size while stepping through a folder of 6000 x 4000 JPEGs
#             (after 10 and 50 steps, after all, and the peak).
# Usage: bench/instant_bench.sh GLIMRA_VIEW [BASELINE_GLIMRA_VIEW] [RUNS] [STEPS] [SECTIONS]
# (SECTIONS: some of "start zoom next memory"; all by default)
set -euo pipefail
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
viewer=$(abs "$1")
baseline=${2:+$(abs "$2")}
runs=${3:-7}
steps=${4:-500}
sections=${5:-start zoom next memory}
want() { [[ " $sections " == *" $1 "* ]]; }
. "$(dirname "$0")/screen_session.sh"

# The zoom pictures have a band across the middle, one colour left of the
# centre line and another right of it, so that the centre line's move shows
# a zoom.
left="220 30 30"
right="30 30 220"
rgb() { echo "rgb(${1// /,})"; }
zoom_picture() {  # file width height
  local w=$2 h=$3
  convert -size "${w}x${h}" gradient:navy-orange -attenuate 0.4 +noise Gaussian \
    -fill "$(rgb "$left")" -draw "rectangle 0,$((h * 2 / 5)) $((w / 2 - 1)),$((h * 3 / 5))" \
    -fill "$(rgb "$right")" -draw "rectangle $((w / 2)),$((h * 2 / 5)) $((w - 1)),$((h * 3 / 5))" \
    -quality 90 "$1"
}
picture "$work/big.jpg" 4096 4096 "${colours[0]}"
mkdir "$work/zoom" "$work/folder" "$work/many"
zoom_picture "$work/zoom/square.png" 4096 4096
zoom_picture "$work/zoom/wide.jpg" 6000 4000
for i in 0 1 2 3; do picture "$work/folder/p$i.jpg" 6000 4000 "${colours[$i]}"; done
# Twenty files (four pictures, copied): more than the cache holds.
for i in $(seq 0 19); do cp "$work/folder/p$((i % 4)).jpg" "$work/many/m$(printf %02d "$i").jpg"; done
# Files changed within the last seconds are never kept; these are old.
touch -d '1 hour ago' "$work"/*.jpg "$work"/zoom/* "$work"/folder/* "$work"/many/*
mkdir -p "$work/home"
settings() { printf '20\r\n20\r\n1000\r\n700\r\n' >"$work/home/Glimra_viewer.inf"; }
export HOME=$work/home

show() { printf '  %-22s median %6s  all: %s\n' "$1" "$(median <"$2")" "$(xargs <"$2")"; }
have() { command -v "$1" >/dev/null; }

declare -A start_cmd=([glimra-view]="$viewer")
[ -n "$baseline" ] && start_cmd[baseline]="$baseline"
have feh && start_cmd[feh]="feh -."
have nsxiv && start_cmd[nsxiv]="nsxiv"
have imv-x11 && start_cmd[imv]="imv-x11"
order=(glimra-view baseline feh nsxiv imv)

if want start; then
echo "start-up, 4096 x 4096 JPEG on the command line, ms to first paint ($runs runs each, interleaved, in a new order each run):"
for name in "${order[@]}"; do [ -n "${start_cmd[$name]:-}" ] && : >"$work/start-$name"; done
# A new order every run: a viewer that always followed the same one would be
# timed in the same conditions every time (one right after imv, which gives
# much memory back as it exits, starts slower on this machine).
for _ in $(seq "$runs"); do
  mapfile -t shuffled < <(printf '%s\n' "${order[@]}" | shuf)
  for name in "${shuffled[@]}"; do
    [ -n "${start_cmd[$name]:-}" ] || continue
    settings
    # shellcheck disable=SC2086
    "$timer" start ${colours[0]} -- ${start_cmd[$name]} "$work/big.jpg" >>"$work/start-$name"
  done
done
for name in "${order[@]}"; do [ -n "${start_cmd[$name]:-}" ] && show "$name" "$work/start-$name"; done
fi

# Starts a viewer in the background; waits until it shows colour in the middle.
launch() {  # colour command...
  local colour=$1
  shift
  "$@" >/dev/null 2>&1 &
  launched=$!
  # shellcheck disable=SC2086
  "$timer" start $colour -- sleep 60 >/dev/null || true
}
finish() { kill "$launched" 2>/dev/null || true; wait "$launched" 2>/dev/null || true; }

if want zoom; then
echo "zoom in full screen, ms from keypad + (and -) to the zoomed picture painted ($runs of each):"
for file in square.png wide.jpg; do
  for name in glimra-view baseline; do
    [ -n "${start_cmd[$name]:-}" ] || continue
    settings
    "${start_cmd[$name]}" "$work/zoom/$file" >/dev/null 2>&1 &
    launched=$!
    sleep 4
    # Full screen; the picture's centre line at x 640 (wide) or 639 (square).
    "$timer" press Return 1000 650 400 ${right} >/dev/null
    seq=()
    for _ in $(seq "$runs"); do seq+=(KP_Add 300 650 400 $left KP_Subtract 300 650 400 $right); done
    "$timer" press "${seq[@]}" >"$work/zoom-all"
    awk 'NR % 2 == 1' "$work/zoom-all" >"$work/zoom-in-$name"
    awk 'NR % 2 == 0' "$work/zoom-all" >"$work/zoom-out-$name"
    finish
    show "$name $file +" "$work/zoom-in-$name"
    show "$name $file -" "$work/zoom-out-$name"
  done
done
fi

declare -A next_cmd=([glimra-view]="$viewer $work/folder/p0.jpg")
[ -n "$baseline" ] && next_cmd[baseline]="$baseline $work/folder/p0.jpg"
have feh && next_cmd[feh]="feh -. --sort filename --start-at $work/folder/p0.jpg $work/folder"
have imv-x11 && next_cmd[imv]="imv-x11 $work/folder/p0.jpg $work/folder/p1.jpg $work/folder/p2.jpg $work/folder/p3.jpg"
want next && for pause in 1500 0; do
  if [ "$pause" = 0 ]; then
    echo "next picture pressed at once (no time to read ahead), 6000 x 4000 JPEGs, ms from Right to painted ($((runs * 4)) presses):"
  else
    echo "next picture after 1.5 s on the previous one, 6000 x 4000 JPEGs, ms from Right to painted ($((runs * 4)) presses):"
  fi
  for name in "${order[@]}"; do
    [ -n "${next_cmd[$name]:-}" ] || continue
    settings
    # shellcheck disable=SC2086
    launch "${colours[0]}" ${next_cmd[$name]}
    sleep 1.5
    seq=()
    for _ in $(seq "$runs"); do for i in 1 2 3 0; do seq+=(Right "$pause" -1 -1 ${colours[$i]}); done; done
    "$timer" press "${seq[@]}" >"$work/next-$name" || echo "  ($name: a picture did not come)"
    finish
    show "$name" "$work/next-$name"
  done
done

want memory || exit 0
rss() { awk -v k="$2:" '$1 == k {print int($2 / 1024)}' "/proc/$1/status"; }
# 1.1 s on each picture, as in the figures of bench/RESULTS.md (taken while
# the viewer could still take a quick press for a held key's repeat).
echo "memory, stepping $steps times through twenty 6000 x 4000 JPEGs (1.1 s on each), MiB resident:"
settings
launch "${colours[0]}" "$viewer" "$work/many/m00.jpg"
steps_to() {  # from to
  local s seq=()
  for s in $(seq "$1" "$2"); do seq+=(Right 1100 -1 -1 ${colours[$((s % 4))]}); done
  "$timer" press "${seq[@]}" >/dev/null || echo "  (a picture did not come)"
}
steps_to 1 10
after10=$(rss "$launched" VmRSS)
steps_to 11 50
after50=$(rss "$launched" VmRSS)
steps_to 51 "$steps"
echo "  after 10 steps $after10, after 50 $after50, after $steps $(rss "$launched" VmRSS), peak $(rss "$launched" VmHWM)"
finish
