#!/usr/bin/env bash
# What a movie leaves behind in the viewer's memory: the resident size of
# glimra-view (VmRSS, and its anonymous part) under Xvfb without a window
# manager, read from /proc
#   before: on a picture, before any movie was played;
#   one:    back on the picture after one movie played for a few seconds;
#   many:   back on the picture after N more movie loads (two movies in
#           turn with the picture between them: each round loads one movie,
#           replaces it by the other, then frees it for the picture).
# Usage: bench/movie_memory.sh GLIMRA_VIEW [LOADS]   (LOADS even, default 100)
set -euo pipefail
viewer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
loads=${2:-100}
# A private Xvfb, torn down with everything started here on exit.
. "$(dirname "$0")/../tests/x11/xsession.sh"
xs_start 1280x800
work=$xs_dir

# A moving test picture, so that the decoders really work: a 1280 x 720
# H.264 MP4 with AAC sound and a 640 x 480 MPEG-4 AVI, 20 s each.
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
mkdir -p "$work/folder" "$work/home"
ff -f lavfi -i testsrc2=s=1280x720:r=25:d=20 -f lavfi -i sine=f=440:d=20 -c:v libx264 -pix_fmt yuv420p \
  -c:a aac "$work/folder/b.mp4"
ff -f lavfi -i testsrc2=s=640x480:r=25:d=20 -c:v mpeg4 -q:v 3 "$work/folder/c.avi"
convert -size 640x480 gradient:navy-orange "$work/folder/a.png"
printf '20\r\n20\r\n1000\r\n700\r\n' >"$work/home/Glimra_viewer.inf"

HOME=$work/home "$viewer" "$work/folder/a.png" >"$work/viewer.log" 2>&1 &
pid=$!
xs_pids+=("$pid")

window=
for _ in $(seq 200); do
  window=$(xdotool search --name '^Glimra_View' 2>/dev/null | head -n1) && [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || { echo "no window" >&2; exit 1; }
wait_title() {  # REGEX
  for _ in $(seq 400); do
    xdotool getwindowname "$window" 2>/dev/null | grep -Eq "$1" && return 0
    sleep 0.025
  done
  echo "title stayed '$(xdotool getwindowname "$window")', wanted /$1/" >&2
  return 1
}
xdotool windowfocus --sync "$window" 2>/dev/null || true
step() {  # KEY TITLE-REGEX
  xdotool key "$1"
  wait_title "$2"
}
rss() {  # "total MB, anonymous MB"
  awk '/^VmRSS/{t=$2} /^RssAnon/{a=$2} END{printf "%.0f MB (anonymous %.0f MB)", t/1024, a/1024}' "/proc/$pid/status"
}
settle() { sleep "${1:-2}"; }

wait_title '  a\.png$'
settle
echo "before the first movie:         $(rss)"
step Right '  b\.mp4$'
settle 4
echo "while the MP4 plays:            $(rss)"
step Left '  a\.png$'
settle
echo "back on the picture:            $(rss)"
started=$(date +%s.%N)
for _ in $(seq $((loads / 2))); do
  step Right '  b\.mp4$'
  sleep 0.4
  step Right '  c\.avi$'
  sleep 0.4
  step Right '  a\.png$'
done
finished=$(date +%s.%N)
settle
echo "after $loads more movie loads:    $(rss)"
printf 'the %d loads took %.1f s (0.4 s of play each)\n' "$loads" "$(echo "$finished - $started" | bc)"
kill -0 "$pid" || { echo "the viewer is gone" >&2; cat "$work/viewer.log" >&2; exit 1; }
