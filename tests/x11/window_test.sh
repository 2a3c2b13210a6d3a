#!/usr/bin/env bash
# The real viewer window under Xvfb with openbox: geometry and gadgets from
# the settings file, picture pixels, stepping, full screen, turns and
# mirrors, keypad keys with Num Lock on and off, a real XDND drop, Escape
# writing the settings file. Usage: window_test.sh GLIMRA_VIEW X11_HELPER
set -uo pipefail

viewer=$1
helper=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
xs_require window_test Xvfb openbox xdotool xwininfo xprop import convert
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

# No display: one line on stderr and a non-zero exit, at once.
out=$(env -u DISPLAY timeout 10 "$viewer" /nonexistent.png 2>&1)
rc=$?
check "without a display the viewer exits non-zero with one line" \
  test "$rc" -ne 0 -a "$rc" -ne 124 -a "$(printf '%s\n' "$out" | wc -l)" -eq 1

xs_start 1280x800
if [[ "${XS_XVFB_ARGS:-}" == *MIT-SHM* ]]; then
  check "this server shares no memory: pictures go through the socket" \
    bash -c '! xdpyinfo -queryExtensions | grep -q MIT-SHM'
fi
home=$xs_dir/home
pics="$xs_dir/my pics"
mkdir -p "$home" "$pics"
# p: yellow square; q: red | green over blue; s: magenta portrait.
convert -size 40x40 xc:yellow "$pics/p.png"
convert -size 60x40 xc:blue -fill red -draw "rectangle 0,0 29,19" -fill lime -draw "rectangle 30,0 59,19" "$pics/q.png"
convert -size 48x64 xc:magenta "$pics/s.png"

# First without a window manager and without a settings file: the default
# geometry, and the minimum width kept by the viewer itself (nobody else
# enforces size hints here).
xs_viewer "$home" 60
sleep 1
check "no settings file, no window manager: 481 x 200 at 449, 44" equals "$(xs_client "$win")" "449 44 481 200"
xdotool key --window "$win" Escape 2>/dev/null
for i in $(seq 100); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.05; done
check "Escape ends the first run" bash -c "! kill -0 $viewer_pid 2>/dev/null"
wait "$viewer_pid"
check "first run exits with 0" test $? -eq 0
check "first run writes the settings file" equals "$(od -An -c "$home/Glimra_viewer.inf" | tr -s ' ' | xargs)" \
  "$(printf '449\r\n44\r\n481\r\n200\r\n' | od -An -c | tr -s ' ' | xargs)"

xs_start_wm || exit 1
printf '100\r\n100\r\n800\r\n600\r\n' >"$home/Glimra_viewer.inf"

xs_viewer "$home" 200 "$pics/q.png"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
check "title names the file" xs_wait_title "$win" '^Glimra_View  q\.png$'
sleep 1

# Client geometry: the width fitted to the picture (60 x 40 at the area
# height 522 is 783 wide), the frame at the stored position.
read -r cx cy cw ch <<<"$(xs_client "$win")"
read -r el er et eb <<<"$(xs_extents "$win")"
check "client size 783 x 600" equals "$cw $ch" "783 600"
check "frame at the stored 100, 100" equals "$((cx - el)) $((cy - et))" "100 100"
check "window has a frame" test "$et" -gt 0

shot=$xs_dir/shot.png
px() { xs_pixel "$shot" $((cx + $1)) $((cy + $2)); }
green_in() {  # x y w h: green label text (anti-aliased) inside the client rectangle
  convert "$shot" -crop "$3x$4+$((cx + $1))+$((cy + $2))" +repage -depth 8 txt:- |
    sed -n 's/.*: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
    awk '$2 > 200 && $1 < 60 && $3 < 60 {n++} END {exit !(n >= 10)}'
}
xs_shot "$shot"
check "picture top-left quarter red" equals "$(px 100 155)" "255 0 0"
check "picture top-right quarter green" equals "$(px 700 155)" "0 255 0"
check "picture bottom half blue" equals "$(px 400 500)" "0 0 255"
check "Load button drawn" test "$(px 60 30)" != "0 0 0"
check "arrow buttons drawn" test "$(px 335 20)" != "0 0 0" -a "$(px 435 20)" != "0 0 0"
check "information line in green" green_in 140 35 150 20
check "credit label in green" green_in $((783 - 50)) $((600 - 20)) 50 20

# The picture is painted again from what the viewer keeps after the window
# was hidden: minimised and brought back (a full expose), and with another
# window laid over part of it and taken away.
xdotool windowminimize --sync "$win" 2>/dev/null
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowmap --sync "$win"
sleep 0.5
xs_shot "$shot"
check "minimised and back: picture painted again" \
  equals "$(px 100 155) / $(px 700 155) / $(px 400 500)" "255 0 0 / 0 255 0 / 0 0 255"
"$helper" cover $((cx + 50)) $((cy + 120)) 500 300 0.5
sleep 0.3
xs_shot "$shot"
check "covered and uncovered: picture painted again" \
  equals "$(px 100 155) / $(px 500 400) / $(px 700 155)" "255 0 0 / 0 0 255 / 0 255 0"

# Arrows step through the folder and wrap.
xdotool key Right
check "Right steps to s.png" xs_wait_title "$win" 's\.png$'
xdotool key Right
check "Right wraps to p.png" xs_wait_title "$win" 'p\.png$'
xdotool key Left
check "Left wraps back to s.png" xs_wait_title "$win" 's\.png$'
xdotool key Right Right
check "back on q.png" xs_wait_title "$win" 'q\.png$'
sleep 1
read -r cx cy cw ch <<<"$(xs_client "$win")"

# Turns and mirrors. Turned right: 40 x 60 shown 348 x 522, centred.
xdotool key r
sleep 1
xs_shot "$shot"
x0=$(((cw - 348) / 2))
check "R: left half blue" equals "$(px $((x0 + 80)) 315)" "0 0 255"
check "R: top right red" equals "$(px $((x0 + 260)) 155)" "255 0 0"
check "R: bottom right green" equals "$(px $((x0 + 260)) 455)" "0 255 0"
xdotool key l
sleep 1
xs_shot "$shot"
check "L: back unturned" equals "$(px 100 155) / $(px 700 155)" "255 0 0 / 0 255 0"
xdotool key h
sleep 1
xs_shot "$shot"
check "H: green left, red right" equals "$(px 100 155) / $(px 700 155)" "0 255 0 / 255 0 0"
xdotool key v
sleep 1
xs_shot "$shot"
check "V after H: blue on top, green bottom-left, red bottom-right" \
  equals "$(px 400 155) / $(px 100 500) / $(px 700 500)" "0 0 255 / 0 255 0 / 255 0 0"

# Full screen: borderless, covering the display, gadgets hidden.
xdotool key Return
sleep 1.5
read -r fx fy fw fh <<<"$(xs_client "$win")"
check "full screen covers the display" equals "$fx $fy $fw $fh" "0 0 1280 800"
check "full screen has no frame" equals "$(xs_extents "$win")" "0 0 0 0"
xs_shot "$shot"
# 60 x 40 stretched to 1280 x 711 (1.2 flatter) at 0, 44; the mirror is gone.
check "full screen: gadgets hidden above the picture" equals "$(xs_pixel "$shot" 60 30)" "0 0 0"
check "full screen: picture stretched, unmirrored" \
  equals "$(xs_pixel "$shot" 100 144) / $(xs_pixel "$shot" 1200 144) / $(xs_pixel "$shot" 640 750)" \
  "255 0 0 / 0 255 0 / 0 0 255"
check "full screen: 711 high" equals "$(xs_pixel "$shot" 640 43) / $(xs_pixel "$shot" 640 756)" "0 0 0 / 0 0 0"

# Keypad with Num Lock on: keypad 4 pans right by 50, keypad + zooms.
numlock_on() { xset q | grep -q 'Num Lock: *on'; }
numlock_on || "$helper" keys 77
check "Num Lock is on" numlock_on
"$helper" keys 83
sleep 1
xs_shot "$shot"
check "keypad 4 (Num Lock on) pans right by 50" \
  equals "$(xs_pixel "$shot" 30 300) / $(xs_pixel "$shot" 70 144)" "0 0 0 / 255 0 0"
"$helper" keys 85 86
sleep 1
xs_shot "$shot"
check "keypad 6 pans back, keypad + grows the picture downwards" \
  equals "$(xs_pixel "$shot" 5 300) / $(xs_pixel "$shot" 640 790)" "255 0 0 / 0 0 255"
# Num Lock off: keypad 6 is the right arrow.
"$helper" keys 77
check "Num Lock is off" bash -c '! xset q | grep -q "Num Lock: *on"'
"$helper" keys 85
check "keypad 6 (Num Lock off) steps to the next file" xs_wait_title "$win" 's\.png$'

xdotool key Return
sleep 1.5
read -r cx cy cw ch <<<"$(xs_client "$win")"
read -r el er et eb <<<"$(xs_extents "$win")"
check "leaving full screen: frame back at 100, 100" equals "$((cx - el)) $((cy - et))" "100 100"
check "leaving full screen: decorations back" test "$et" -gt 0
xs_shot "$shot"
check "leaving full screen: Load button back" test "$(px 60 30)" != "0 0 0"

# A real XDND drop of a file:// URI with an escaped space.
uri="file://$(printf '%s' "$pics" | sed 's/ /%20/g')/p.png"
check "XDND drop accepted" "$helper" drop "$win" $((cx + 300)) $((cy + 200)) "$uri"$'\r\n'
check "the dropped file is shown" xs_wait_title "$win" 'p\.png$'
sleep 1
xs_shot "$shot"
check "dropped picture's pixels" equals "$(px $((cw / 2)) 300)" "255 255 0"

# A resize by the user lays the picture out again and writes the settings.
xdotool windowsize "$win" 700 500
sleep 1.5
read -r cx cy cw ch <<<"$(xs_client "$win")"
read -r el er et eb <<<"$(xs_extents "$win")"
check "user resize to 700 x 500" equals "$cw $ch" "700 500"
xs_shot "$shot"
# 40 x 40 at the new area height 422, centred: 139..561 x 55..477.
check "picture re-laid out for the new size" \
  equals "$(px 145 60) / $(px 555 470) / $(px 350 485) / $(px 130 300)" "255 255 0 / 255 255 0 / 0 0 0 / 0 0 0"
wanted=$(printf '%s\r\n' $((cx - el)) $((cy - et)) 700 500 | od -An -c | tr -s ' ' | xargs)
stored=$(od -An -c "$home/Glimra_viewer.inf" | tr -s ' ' | xargs)
check "resize wrote the settings file" equals "${stored:0:${#wanted}}" "$wanted"
xdotool windowsize "$win" 300 100
sleep 1.5
read -r cx cy cw ch <<<"$(xs_client "$win")"
check "the window cannot be made smaller than 481 x 141" equals "$cw $ch" "481 141"

# The Load button opens the requester; Escape cancels it.
xdotool mousemove $((cx + 70)) $((cy + 37)) click 1
dialog=$(xs_wait_window '^Ouvrir une image$' 15)
check "Load opens the requester titled 'Ouvrir une image'" test -n "$dialog"
if [ -n "$dialog" ]; then
  xdotool windowactivate --sync "$dialog" 2>/dev/null || true
  xdotool key Escape
  for i in $(seq 100); do xdotool search --name '^Ouvrir une image$' >/dev/null 2>&1 || break; sleep 0.05; done
  check "cancelled requester goes away" bash -c "! xdotool search --name '^Ouvrir une image\$' >/dev/null 2>&1"
fi
check "cancel keeps the picture" xs_wait_title "$win" 'p\.png$'

# Two files dropped at once: the "info" message box. The pointer is left at
# the window's corner.
xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool mousemove $((cx + 5)) $((cy + 5))
"$helper" drop "$win" $((cx + cw / 2)) $((cy + 80)) "$uri"$'\r\n'"$uri"$'\r\n' &
drop_pid=$!
box=$(xs_wait_window '^info$' 10)
check "two dropped files bring the 'info' message box" test -n "$box"
if [ -n "$box" ]; then
  # Centred on the viewer's window (within a frame's width), not at the
  # pointer.
  read -r bx by bw bh <<<"$(xs_client "$box")"
  check "the message box is centred on the window" \
    test $(((bx + bw / 2) - (cx + cw / 2))) -le 10 -a $(((bx + bw / 2) - (cx + cw / 2))) -ge -10 \
    -a $(((by + bh / 2) - (cy + ch / 2))) -le 30 -a $(((by + bh / 2) - (cy + ch / 2))) -ge -30
  xdotool windowactivate --sync "$box" 2>/dev/null || true
  xdotool key Return
  for i in $(seq 100); do xdotool search --name '^info$' >/dev/null 2>&1 || break; sleep 0.05; done
  check "the message box closes with Return" bash -c "! xdotool search --name '^info\$' >/dev/null 2>&1"
fi
wait "$drop_pid" 2>/dev/null
xdotool windowactivate --sync "$win" 2>/dev/null || true
sleep 0.5

# Stepping onto a file that does not load: the empty area under its name,
# not the yellow picture before it, nor "Wait.. Loading ...." for good.
printf 'not a PCX picture' >"$pics/pa.pcx"
"$helper" drop "$win" $((cx + cw / 2)) $((cy + 80)) "$uri"$'\r\n'
check "dropped again: p.png" xs_wait_title "$win" 'p\.png$'
sleep 1
read -r cx cy cw ch <<<"$(xs_client "$win")"
xs_shot "$shot"
check "p.png shown yellow" equals "$(px $((cw / 2)) 80)" "255 255 0"
xdotool key Right
check "Right steps to the broken pa.pcx" xs_wait_title "$win" 'pa\.pcx$'
sleep 1
xs_shot "$shot"
check "broken file: no picture in the area" test "$(px $((cw / 2)) 80)" != "255 255 0"
no_green_in() { ! green_in "$@"; }
check "broken file: no loading placeholder" no_green_in 20 55 $((cw - 40)) 60
rm -f "$pics/pa.pcx"

# Escape quits and stores the geometry (frame position, client size).
read -r cx cy cw ch <<<"$(xs_client "$win")"
read -r el er et eb <<<"$(xs_extents "$win")"
xdotool key Escape
for i in $(seq 100); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.05; done
check "Escape ends the viewer" bash -c "! kill -0 $viewer_pid 2>/dev/null"
wait "$viewer_pid"
check "exit code 0" test $? -eq 0
stored=$(od -An -c "$home/Glimra_viewer.inf" | tr -s ' ' | xargs)
wanted=$(printf '%s\r\n' $((cx - el)) $((cy - et)) "$cw" "$ch" | od -An -c | tr -s ' ' | xargs)
check "settings file holds the window geometry" equals "${stored:0:${#wanted}}" "$wanted"
if [ -s "$xs_dir/viewer.log" ]; then echo "viewer said:" >&2; cat "$xs_dir/viewer.log" >&2; fi

echo "window_test: $failures failure(s)"
[ "$failures" -eq 0 ]
