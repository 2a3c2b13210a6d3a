#!/usr/bin/env bash
# The Windows viewer (glimra-view.exe) in a real window under Wine and Xvfb:
# the default and the stored geometry, the picture's pixels, stepping with
# wrap, turns and mirrors, keypad keys with Num Lock on and off, full screen
# and back, HEIC, AVIF, JPEG XL and WebP pictures stepped through with no
# error box, a real XDND drop (Wine makes it a WM_DROPFILES), the requester,
# the message box of a two-file drop, and Escape writing Glimra_viewer.inf
# with CR LF into the profile folder of the test's own Wine prefix.
# Usage: window_test.sh SOURCE_DIR X11_HELPER
set -uo pipefail
root=$1 helper=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine.sh"
wine_require_tools
for tool in Xvfb xdotool xwininfo xset import convert heif-enc avifenc cjxl cwebp; do
  command -v "$tool" >/dev/null || { echo "window_test: $tool missing (scripts/install-deps.sh test)" >&2; exit 1; }
done
wine_build "$root"
viewer=$root/build/windows/glimra-view.exe
. "$root/tests/x11/xsession.sh"
trap 'wine_cleanup; xs_cleanup' EXIT

equals() { [ "$1" = "$2" ] || { echo "  got '$1', wanted '$2'" >&2; return 1; }; }
crlf() { printf '%s\r\n' "$@" | od -An -c | tr -s ' ' | xargs; }
# frame ID: "x y width height" of Wine's X window, its frame included (no
# window manager: Wine draws the frame itself).
frame() { xs_client "$1"; }

xs_start 1280x1024
# After the display is up: the prefix takes its desktop size from it.
wine_start
profile=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
settings=$profile/Glimra_viewer.inf
pics=$xs_dir/pics
mkdir -p "$pics"
# p: yellow square; q: red | green over blue; s: magenta portrait.
convert -size 40x40 xc:yellow "$pics/p.png"
convert -size 60x40 xc:blue -fill red -draw "rectangle 0,0 29,19" -fill lime -draw "rectangle 30,0 59,19" "$pics/q.png"
convert -size 48x64 xc:magenta "$pics/s.png"

start_viewer() {  # arguments for the viewer
  timeout 200 wine "$viewer" "$@" >"$xs_dir/viewer.log" 2>&1 </dev/null &
  viewer_pid=$!
  xs_pids+=("$viewer_pid")
  win=$(xs_wait_window '^Glimra_View' 30) || { echo "no window" >&2; cat "$xs_dir/viewer.log" >&2; exit 1; }
  xdotool windowfocus --sync "$win" 2>/dev/null
}
wait_exit() {
  local i
  for i in $(seq 200); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.05; done
  ! kill -0 "$viewer_pid" 2>/dev/null
}

# No settings file: the default geometry, its frame at 449, 44.
start_viewer
sleep 1
read -r fx fy fw fh <<<"$(frame "$win")"
check "no settings file: frame at 449, 44" equals "$fx $fy" "449 44"
xdotool key Escape
check "Escape ends the first run" wait_exit
wait "$viewer_pid"
check "first run exits with 0" test $? -eq 0
check "Escape writes 449, 44, 481 x 200 with CR LF into the profile folder" \
  equals "$(od -An -c "$settings" 2>/dev/null | tr -s ' ' | xargs)" "$(crlf 449 44 481 200)"
# The frame's own borders, from the known client size.
dw=$((fw - 481)) dh=$((fh - 200))
left=$((dw / 2)) top=$((dh - dw / 2))
check "the frame has a caption and borders" test "$dw" -gt 0 -a "$dh" -gt "$dw"

printf '100\r\n100\r\n800\r\n600\r\n' >"$settings"
start_viewer "$pics/q.png"
check "title names the file" xs_wait_title "$win" '^Glimra_View  q\.png$'
sleep 1
# The width fitted to the picture (60 x 40 at the area height 522 is 783
# wide), the frame at the stored position.
read -r fx fy fw fh <<<"$(frame "$win")"
check "frame at the stored 100, 100" equals "$fx $fy" "100 100"
check "client size 783 x 600" equals "$((fw - dw)) $((fh - dh))" "783 600"
cx=$((fx + left)) cy=$((fy + top))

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

# Turns and mirrors. Turned right: 40 x 60 shown 348 x 522, centred.
xdotool key r
sleep 1
xs_shot "$shot"
x0=$(((783 - 348) / 2))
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

# Full screen: no frame, covering the display, gadgets hidden.
xdotool key Return
sleep 1.5
check "full screen covers the display" equals "$(frame "$win")" "0 0 1280 1024"
xs_shot "$shot"
# 60 x 40 stretched to 1280 x 711 (1.2 flatter), centred on the 980 high
# area below the gadgets' 44; the mirror is gone.
check "full screen: gadgets hidden above the picture" equals "$(xs_pixel "$shot" 60 30)" "0 0 0"
check "full screen: picture stretched, unmirrored" \
  equals "$(xs_pixel "$shot" 100 300) / $(xs_pixel "$shot" 1200 300) / $(xs_pixel "$shot" 640 800)" \
  "255 0 0 / 0 255 0 / 0 0 255"

# Keypad with Num Lock on: keypad 4 is a key of its own (a pan, no step);
# with Num Lock off keypad 6 is the right arrow.
numlock_on() { xset q | grep -q 'Num Lock: *on'; }
numlock_on || "$helper" keys 77
check "Num Lock is on" numlock_on
before=$(xs_shot "$shot"; xs_pixel "$shot" 30 300)
"$helper" keys 83
sleep 1
xs_shot "$shot"
check "keypad 4 (Num Lock on) pans the picture right" \
  equals "$before / $(xs_pixel "$shot" 30 300)" "255 0 0 / 0 0 0"
check "keypad 4 (Num Lock on) does not step" xs_wait_title "$win" 'q\.png$' 1
# Three steps back: the picture stands 100 left of the screen, and the
# gadget shows only its part from column 100 on, where it belongs: red to
# 539, green from 540 to 1179, black after.
"$helper" keys 85 85 85
sleep 1.5
xs_shot "$shot"
row=$(xs_pixel "$shot" 30 300)
for x in 480 600 1120 1270; do row+=" / $(xs_pixel "$shot" "$x" 300)"; done
check "keypad 6 (Num Lock on) pans the picture past the left edge" \
  equals "$row" "255 0 0 / 255 0 0 / 0 255 0 / 0 255 0 / 0 0 0"
"$helper" keys 77
check "Num Lock is off" bash -c '! xset q | grep -q "Num Lock: *on"'
"$helper" keys 85
check "keypad 6 (Num Lock off) steps to the next file" xs_wait_title "$win" 's\.png$'

xdotool key Return
sleep 1.5
read -r fx fy fw fh <<<"$(frame "$win")"
check "leaving full screen: frame back at 100, 100" equals "$fx $fy" "100 100"
check "leaving full screen: the stored height inside the frame again" equals "$((fh - dh))" 600
cx=$((fx + left)) cy=$((fy + top)) cw=$((fw - dw)) ch=$((fh - dh))
xs_shot "$shot"
check "leaving full screen: Load button back" test "$(px 60 30)" != "0 0 0"

# A real XDND drop of a file:// URI, then one of a name outside ASCII in a
# folder with a space.
uri="file://$pics/p.png"
check "XDND drop accepted" "$helper" drop "$win" $((cx + cw / 2)) $((cy + 300)) "$uri"$'\r\n'
check "the dropped file is shown" xs_wait_title "$win" 'p\.png$'
sleep 1
xs_shot "$shot"
check "dropped picture's pixels" equals "$(px $((cw / 2)) 300)" "255 255 0"
mkdir -p "$xs_dir/là bas"
convert -size 40x40 xc:cyan "$xs_dir/là bas/été.png"
"$helper" drop "$win" $((cx + cw / 2)) $((cy + 300)) "file://$xs_dir/là%20bas/été.png"$'\r\n'
check "a dropped UTF-8 name is opened and shown in the title" xs_wait_title "$win" '  été\.png$'
sleep 1
xs_shot "$shot"
check "its pixels" equals "$(px $((cw / 2)) 300)" "0 255 255"

# The Load button opens the requester; Escape cancels it.
xdotool mousemove $((cx + 70)) $((cy + 37)) click 1
dialog=$(xs_wait_window '^Ouvrir une image$' 15)
check "Load opens the requester titled 'Ouvrir une image'" test -n "$dialog"
if [ -n "$dialog" ]; then
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool key Escape
  for i in $(seq 100); do xdotool search --name '^Ouvrir une image$' >/dev/null 2>&1 || break; sleep 0.05; done
  check "cancelled requester goes away" bash -c "! xdotool search --name '^Ouvrir une image\$' >/dev/null 2>&1"
fi
check "cancel keeps the picture" xs_wait_title "$win" 'été\.png$'

# Two files dropped at once: the "info" message box.
xdotool windowfocus --sync "$win" 2>/dev/null
"$helper" drop "$win" $((cx + cw / 2)) $((cy + 300)) "$uri"$'\r\n'"file://$pics/s.png"$'\r\n' &
drop_pid=$!
box=$(xs_wait_window '^info$' 10)
check "two dropped files bring the 'info' message box" test -n "$box"
if [ -n "$box" ]; then
  # Centred on the viewer's window, not in the middle of the screen.
  read -r cx cy cw ch <<<"$(xs_client "$win")"
  read -r bx by bw bh <<<"$(xs_client "$box")"
  dx=$(((bx + bw / 2) - (cx + cw / 2))) dy=$(((by + bh / 2) - (cy + ch / 2)))
  check "the message box is centred on the window ($dx, $dy off)" test ${dx#-} -le 30 -a ${dy#-} -le 30
  xdotool windowfocus --sync "$box" 2>/dev/null
  xdotool key Return
  for i in $(seq 100); do xdotool search --name '^info$' >/dev/null 2>&1 || break; sleep 0.05; done
  check "the message box closes with Return" bash -c "! xdotool search --name '^info\$' >/dev/null 2>&1"
fi
wait "$drop_pid" 2>/dev/null
xdotool windowfocus --sync "$win" 2>/dev/null
sleep 0.5

# Escape quits and stores the geometry (frame position, client size).
read -r fx fy fw fh <<<"$(frame "$win")"
xdotool key Escape
check "Escape ends the viewer" wait_exit
wait "$viewer_pid"
check "exit code 0" test $? -eq 0
stored=$(od -An -c "$settings" | tr -s ' ' | xargs)
wanted=$(crlf "$fx" "$fy" $((fw - dw)) $((fh - dh)))
check "settings file holds the window geometry with CR LF" equals "${stored:0:${#wanted}}" "$wanted"

# Phone and web pictures, decoded by the same libraries as on Linux, none
# by a system codec that a stock Windows may lack: stepping through HEIC,
# AVIF, JPEG XL and WebP shows each one's colour, and no "erreur" box comes,
# neither on a step nor on a resize.
phone=$xs_dir/phone
mkdir -p "$phone"
# Truecolour PNGs: heif-enc misreads palette ones.
for colour in red lime blue yellow magenta; do
  convert -size 40x40 xc:$colour -define png:color-type=2 "$xs_dir/$colour.png"
done
heif-enc -q 90 "$xs_dir/red.png" -o "$phone/a.heic" >/dev/null
avifenc -s 10 --min 0 --max 10 "$xs_dir/lime.png" "$phone/b.avif" >/dev/null
cjxl "$xs_dir/blue.png" "$phone/c.jxl" -d 0 >/dev/null 2>&1
cwebp -quiet -q 90 "$xs_dir/yellow.png" -o "$phone/d.webp"
cwebp -quiet -lossless "$xs_dir/magenta.png" -o "$phone/e.webp"
# near R G B: the client centre's colour within 8 per channel (lossy),
# within 5 s (the title changes before the picture is decoded and drawn).
near() {
  local i
  for i in $(seq 20); do
    xs_shot "$shot"
    echo "$(px 240 120) $*" | awk '{ for (i = 1; i <= 3; i++) { d = $i - $(i + 3); if (d > 8 || d < -8) exit 1 } }' &&
      return 0
    sleep 0.25
  done
  echo "  got $(px 240 120), wanted about $*" >&2
  return 1
}
no_error_box() { ! xdotool search --name '^erreur$' >/dev/null 2>&1; }
printf '449\r\n44\r\n481\r\n200\r\n' >"$settings"
start_viewer "$phone/a.heic"
read -r fx fy fw fh <<<"$(frame "$win")"
cx=$((fx + left)) cy=$((fy + top))
for step in "a.heic 255 0 0" "b.avif 0 255 0" "c.jxl 0 0 255" "d.webp 255 255 0" "e.webp 255 0 255"; do
  read -r name r g b <<<"$step"
  check "the title names $name" xs_wait_title "$win" "  ${name/./\\.}\$"
  sleep 1
  check "$name shown in its colour" near "$r" "$g" "$b"
  check "no error box on $name" no_error_box
  xdotool key Right
done
check "the last step wraps to a.heic" xs_wait_title "$win" '  a\.heic$'
xdotool windowsize "$win" 640 360
sleep 1.5
check "no error box after a resize" no_error_box
xdotool key Escape
check "Escape ends the viewer over the phone pictures" wait_exit
wait "$viewer_pid"

# An animated GIF (1 s red, green, blue) plays once at its own size at the
# picture area's corner (20, 55) and stays on its last frame; a movie that
# cannot be played leaves the area black. Its blue frame claims 200 x 200 on
# the 64 x 48 screen: only the part on the screen is drawn.
movies=$xs_dir/movies
mkdir -p "$movies"
convert -delay 100 -size 64x48 xc:red xc:lime \( -size 200x200 xc:blue -repage 64x48+0+0 \) -loop 1 "$movies/anim.gif"
head -c 4096 /dev/urandom >"$movies/broken.avi"
printf '449\r\n44\r\n481\r\n200\r\n' >"$settings"
start_viewer "$movies/broken.avi"
check "title names the broken movie" xs_wait_title "$win" 'broken\.avi$'
read -r fx fy fw fh <<<"$(frame "$win")"
cx=$((fx + left)) cy=$((fy + top))
sleep 1
xs_shot "$shot"
check "a movie that cannot be played stays black" equals "$(px 30 65) / $(px 300 150)" "0 0 0 / 0 0 0"
xdotool key Right
check "Right wraps to the GIF" xs_wait_title "$win" 'anim\.gif$'
seen=
for i in $(seq 100); do
  xs_shot "$shot"
  colour=$(px 30 65)
  case "$colour" in
    "255 0 0") [ -z "$seen" ] && seen=red ;;
    "0 255 0") [ "$seen" = red ] && seen="red green" ;;
    "0 0 255") [ "$seen" = "red green" ] && seen="red green blue" && break ;;
  esac
  sleep 0.05
done
check "the GIF's frames come red, green, blue" equals "$seen" "red green blue"
check "the GIF keeps its own size (64 x 48 from 20, 55)" equals "$(px 82 101) / $(px 86 65) / $(px 30 105)" "0 0 255 / 0 0 0 / 0 0 0"
sleep 1.5
xs_shot "$shot"
check "the GIF stays on its last frame" equals "$(px 30 65)" "0 0 255"
xdotool key Left
check "Left steps back to the broken movie" xs_wait_title "$win" 'broken\.avi$'
sleep 1
xs_shot "$shot"
check "the GIF is gone: black again" equals "$(px 30 65)" "0 0 0"
xdotool key Escape
check "Escape ends the viewer over a movie" wait_exit
wait "$viewer_pid"

echo "window_test: $failures failure(s)"
[ "$failures" -eq 0 ]
