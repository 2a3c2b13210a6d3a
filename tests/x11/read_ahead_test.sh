#!/usr/bin/env bash
# The real viewer stepping through a folder while the neighbours are being
# read ahead: each step shows its own picture, whether its decode was done,
# still running or never started, and the viewer exits cleanly with the
# worker busy. Usage: read_ahead_test.sh GLIMRA_VIEW
set -uo pipefail

viewer=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb openbox xdotool xwininfo xprop import convert; do
  command -v "$tool" >/dev/null || { echo "read_ahead_test: $tool missing (scripts/install-deps.sh test)" >&2; exit 1; }
done
. "$here/xsession.sh"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

xs_start 1280x800
xs_start_wm || exit 1
home=$xs_dir/home
pics=$xs_dir/pics
mkdir -p "$home" "$pics"
printf '100\r\n100\r\n800\r\n600\r\n' >"$home/Glimra_viewer.inf"
# Large enough that a decode takes a while; one colour each, in name order.
names=(a b c d e)
colours=("255 0 0" "0 255 0" "0 0 255" "255 255 0" "0 255 255")
for i in "${!names[@]}"; do
  convert -size 3000x2000 "xc:rgb(${colours[$i]// /,})" "$pics/${names[$i]}.png"
done
# Old files: only pictures of files that have been left alone are kept.
touch -d '1 hour ago' "$pics"/*.png

HOME=$home timeout 120 "$viewer" "$pics/a.png" >"$xs_dir/viewer.log" 2>&1 &
viewer_pid=$!
xs_pids+=("$viewer_pid")
win=$(xs_wait_window '^Glimra_View') || { echo "no window" >&2; cat "$xs_dir/viewer.log" >&2; exit 1; }
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
check "first picture a.png" xs_wait_title "$win" '^Glimra_View  a\.png$'

shot=$xs_dir/shot.png
# wait_colour NAME RGB: the title names the file and the picture's middle has its colour.
wait_colour() {
  local i cx cy cw ch
  xs_wait_title "$win" "  $1\\.png\$" || return 1
  for i in $(seq 100); do
    read -r cx cy cw ch <<<"$(xs_client "$win")"
    xs_shot "$shot"
    [ "$(xs_pixel "$shot" $((cx + cw / 2)) $((cy + 300)))" = "$2" ] && return 0
    sleep 0.05
  done
  echo "middle of $1 is '$(xs_pixel "$shot" $((cx + cw / 2)) $((cy + 300)))', wanted '$2'" >&2
  return 1
}
check "a.png shown red" wait_colour a "${colours[0]}"

# Right once the neighbours had time (b read ahead), then at once again and
# again (c on its way or not started), then back over pictures kept.
sleep 1.5
xdotool key Right
check "Right after a pause: b.png green" wait_colour b "${colours[1]}"
xdotool key Right
check "Right at once: c.png blue" wait_colour c "${colours[2]}"
xdotool key Right Right
check "two more: e.png cyan" wait_colour e "${colours[4]}"
xdotool key Right
check "wraps to a.png red" wait_colour a "${colours[0]}"
xdotool key Left Left Left
check "back three: c.png blue" wait_colour c "${colours[2]}"

# Escape while the worker is decoding a neighbour: a clean exit.
xdotool key Right Escape
for i in $(seq 200); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.05; done
check "Escape ends the viewer while reading ahead" bash -c "! kill -0 $viewer_pid 2>/dev/null"
wait "$viewer_pid"
check "exit code 0" test $? -eq 0
if [ -s "$xs_dir/viewer.log" ]; then echo "viewer said:" >&2; cat "$xs_dir/viewer.log" >&2; failures=$((failures + 1)); fi
echo "read_ahead_test: $failures failure(s)"
[ "$failures" -eq 0 ]
