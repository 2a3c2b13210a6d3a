#!/usr/bin/env bash
# What a zoomed picture costs the Windows viewer: the resident size of
# glimra-view.exe under Wine and Xvfb (1280 x 1024), in full screen on a
# 640 x 480 picture, then after every 25 keypad "+" steps (50 pixels each,
# 100 in all: the shown picture grows to 6280 x 5711, about 108 MB at 24
# bits). The picture gadget's own copy shows in how much faster than the
# picture itself the size grows. Give several builds to compare them.
# Usage: bench/windows_zoom_memory.sh GLIMRA_VIEW_EXE...
# (needs build/release/tests/x11/x11-helper and the Windows tests' tools)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
helper=$root/build/release/tests/x11/x11-helper
. "$root/tests/windows/wine.sh"
wine_require_tools
. "$root/tests/x11/xsession.sh"
trap 'wine_cleanup; xs_cleanup' EXIT
xs_start 1280x1024
wine_start
pics=$xs_dir/pics
mkdir -p "$pics"
convert -size 640x480 plasma:fractal "$pics/a.png"
numlock_on() { xset q | grep -q 'Num Lock: *on'; }
# The largest VmRSS among the processes running NAME (Wine's loader runs it).
rss() {
  local p m=0 v
  for p in $(pgrep -f "$1"); do
    v=$(awk '/VmRSS/{print $2}' "/proc/$p/status" 2>/dev/null)
    [ -n "$v" ] && [ "$v" -gt "$m" ] && m=$v
  done
  echo "$m"
}
for exe in "$@"; do
  exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
  name=$(basename "$exe")
  timeout 300 wine "$exe" "$pics/a.png" >/dev/null 2>&1 </dev/null &
  pid=$!
  xs_pids+=("$pid")
  win=$(xs_wait_window '^Glimra_View' 30) || { echo "$name: no window" >&2; exit 1; }
  xdotool windowfocus --sync "$win" 2>/dev/null
  sleep 1
  xdotool key Return
  sleep 4
  numlock_on || "$helper" keys 77
  line="$exe: full screen $(rss "$name") kB"
  for round in 1 2 3 4; do
    for _ in 1 2 3 4 5; do "$helper" keys 86 86 86 86 86; sleep 2; done
    sleep 4
    line+=", +$((round * 25)) steps $(rss "$name") kB"
  done
  echo "$line"
  xdotool key Escape
  sleep 2
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
