#!/usr/bin/env bash
# The real viewer under Xvfb, as a user tapping and holding keys and
# handling the window would: quick taps while a big picture is being
# decoded each step once, without a window manager (the window never has
# the input focus, as in the benchmarks) and with openbox; a held arrow steps
# at most ten files a second and stops when let go; a held keypad + in full screen stops zooming when
# let go, however slow each zoom is; the window cannot be maximised; a drop
# of plain text opens nothing. Usage: keys_test.sh GLIMRA_VIEW X11_HELPER
set -uo pipefail

viewer=$1
helper=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
xs_require keys_test Xvfb openbox xdotool xwininfo xprop xset import convert compare
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

xs_start 1280x800
home=$xs_dir/home
pics=$xs_dir/pics
big=$xs_dir/big
quick=$xs_dir/quick
mkdir -p "$home" "$pics" "$big" "$quick"
for i in $(seq 1 30); do convert -size 32x24 "xc:rgb($((i * 8)),100,50)" "$pics/$(printf 'f%02d' "$i").png"; done
# Big enough that one zoom (a fresh decode, a resize, an upload) takes
# longer than the key repeats.
convert -size 6000x6000 radial-gradient:white-black -quality 90 "$big/board.jpg"
for i in $(seq 1 9); do cp "$big/board.jpg" "$quick/q$i.jpg"; done

# Five taps of Right (30 ms down, 60 ms up) sent as soon as the window is
# there, while the first picture and then each next one is being decoded:
# every tap is a step of its own, none taken for a held key's repeat.
quick_taps() {  # what, how the window gets the keys
  xs_viewer "$home" 60 "$quick/q1.jpg"
  "$2" "$win"
  "$helper" keys 114 114 114 114 114
  check "$1: five quick taps of Right step five times" xs_wait_title "$win" 'q6\.jpg$' 30
  sleep 1.5
  check "$1: and not once more" xs_wait_title "$win" 'q6\.jpg$' 1
  kill "$viewer_pid" 2>/dev/null
  wait "$viewer_pid" 2>/dev/null
}
# Without a window manager the keys go to the window under the pointer.
pointer_on() { read -r x y w h <<<"$(xs_client "$1")"; xdotool mousemove $((x + w / 2)) $((y + h / 2)); }
activate() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; }
quick_taps "no window manager" pointer_on
xs_start_wm || exit 1
quick_taps "openbox" activate

xs_viewer "$home" 200 "$pics/f01.png"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
check "title names the first file" xs_wait_title "$win" 'f01\.png$'
sleep 0.5

# Held Right: 1.5 s of the server's auto-repeat (25 a second after 200 ms).
xset r on
xset r rate 200 25
read -r _ held _ after _ last <<<"$("$helper" hold "$win" 114 1500 1500)"
echo "     held Right: $held steps while held, $after after the release (last after $last ms)"
check "a held arrow steps through the folder" test "$held" -ge 8
check "at most ten steps a second" test "$held" -le 16
check "letting go stops the steps at once" test "$last" -le 400

# No maximise: neither in the hints nor by a request from outside.
read -r cx cy cw ch <<<"$(xs_client "$win")"
hints=$(xprop -id "$win" _MOTIF_WM_HINTS | sed -n 's/.*= *//p' | tr -d ,)
read -r _ functions decorations _ <<<"$hints"
check "Motif hints: no maximise function or button" \
  test $((functions & 16)) -eq 0 -a $((decorations & 64)) -eq 0 -a $((functions & 8)) -ne 0
"$helper" maximise "$win"
sleep 1
check "a maximise request leaves the client size unchanged" equals "$(xs_client "$win")" "$cx $cy $cw $ch"
check "the window is not left maximised" bash -c "! xprop -id $win _NET_WM_STATE | grep -q MAXIMIZED"

# Text that names no file, dropped on the picture: nothing at all happens.
title=$(xdotool getwindowname "$win")
for text in hello "http://example.org/a.png" "f02.png"; do
  check "dropping the text '$text' is accepted" "$helper" drop "$win" $((cx + 200)) $((cy + 100)) "$text"
done
sleep 1
check "text drops open nothing" equals "$(xdotool getwindowname "$win")" "$title"
check "text drops show no message box" bash -c "! xdotool search --name '^(info|erreur)\$' >/dev/null 2>&1"

# Held keypad + in full screen on a big picture.
check "the big picture opens by a drop" "$helper" drop "$win" $((cx + 200)) $((cy + 100)) "file://$big/board.jpg"
check "title names the big picture" xs_wait_title "$win" 'board\.jpg$' 20
xdotool key Return
sleep 2
shot0=$xs_dir/zoom0.png shot1=$xs_dir/zoom1.png shot2=$xs_dir/zoom2.png
xs_shot "$shot0"
# A fast repeat, so that even a quick zoom falls behind the key.
xset r rate 200 50
"$helper" hold "$win" 86 1500 1 >/dev/null
sleep 1.5
xs_shot "$shot1"
sleep 2
xs_shot "$shot2"
pixels_differing() { compare -metric AE "$1" "$2" null: 2>&1; }
check "a held keypad + zooms" test "$(pixels_differing "$shot0" "$shot1")" != 0
check "letting keypad + go stops the zoom" equals "$(pixels_differing "$shot1" "$shot2")" 0

xdotool key Escape
for i in $(seq 100); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.05; done
check "Escape ends the viewer" bash -c "! kill -0 $viewer_pid 2>/dev/null"
wait "$viewer_pid"
check "exit code 0" test $? -eq 0
if [ -s "$xs_dir/viewer.log" ]; then echo "viewer said:" >&2; cat "$xs_dir/viewer.log" >&2; fi

echo "keys_test: $failures failure(s)"
[ "$failures" -eq 0 ]
