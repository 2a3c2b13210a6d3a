#!/usr/bin/env bash
# Where the real window opens under Xvfb (1280 x 800): a stored place whose
# title bar and buttons can be seen is kept to the pixel; one past the
# display's bottom-right corner, or on a monitor since disconnected, is
# brought back wholly onto the display, at start-up (with openbox) and when
# leaving full screen (without: openbox would keep the window on the display
# itself), and what is written at exit is the place it was brought to. Usage: geometry_test.sh GLIMRA_VIEW
set -uo pipefail

viewer=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
xs_require geometry_test Xvfb openbox xdotool xwininfo xprop convert
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

xs_start 1280x800 wm
home=$xs_dir/home
pics=$xs_dir/pics
mkdir -p "$home" "$pics"
convert -size 40x30 xc:yellow "$pics/p.png"

# frame ID: "x y width height" of the whole frame in root coordinates.
frame() {
  local cx cy cw ch el er et eb
  read -r cx cy cw ch <<<"$(xs_client "$1")"
  read -r el er et eb <<<"$(xs_extents "$1")"
  echo "$((cx - el)) $((cy - et)) $((cw + el + er)) $((ch + et + eb))"
}
on_display() {  # "x y w h" of a frame lies wholly on the 1280 x 800 display
  local x y w h
  read -r x y w h <<<"$1"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 800 ] ||
    { echo "  frame '$1' is not wholly on the display" >&2; return 1; }
}
# run SETTINGS: starts the viewer on p.png with that settings file; sets win.
run() {
  printf '%b' "$1" >"$home/Glimra_viewer.inf"
  xs_viewer "$home" 60 "$pics/p.png"
  xs_wait_title "$win" '  p\.png$' || exit 1
  sleep 1
}
quit() {  # Escape; the viewer must end cleanly (the sanitizer build checks here)
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  xdotool key Escape
  for _ in $(seq 100); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.05; done
  wait "$viewer_pid"
  check "  the viewer ends with exit code 0" test $? -eq 0 || cat "$xs_dir/viewer.log" >&2
}
written() { tr -d '\r' <"$home/Glimra_viewer.inf" | head -n 4 | xargs; }


# Visible: kept exactly where it was stored, even with its right part off.
run '100\r\n100\r\n800\r\n600\r\n'
read -r x y w h <<<"$(frame "$win")"
check "a visible window keeps its stored place" equals "$x $y" "100 100"
quit
run '700\r\n100\r\n800\r\n500\r\n'
read -r x y w h <<<"$(frame "$win")"
check "right part off, buttons on the display: kept" equals "$x $y" "700 100"
quit

# Past the bottom-right corner, and where a second monitor used to be.
for stored in '3000\r\n2000\r\n800\r\n600\r\n' '-5000\r\n-5000\r\n800\r\n600\r\n'; do
  run "$stored"
  where=$(frame "$win")
  check "stored at $(printf '%b' "$stored" | tr -d '\r' | head -n 2 | xargs): brought wholly onto the display" on_display "$where"
  read -r x y w h <<<"$where"
  read -r cx cy cw ch <<<"$(xs_client "$win")"
  quit
  check "  and the place it was brought to is what is written" equals "$(written)" "$x $y $cw $ch"
done

# Leaving full screen for a place where the buttons cannot be seen: the
# window is moved off the right edge and resized there (which stores the
# place). On a second display without a window manager, which would keep
# the window on the display itself.
xs_start 1280x800
run '100\r\n100\r\n800\r\n500\r\n'
xdotool windowmove "$win" 1100 200
sleep 0.5
xdotool windowsize "$win" 700 450
sleep 1
read -r x y w h <<<"$(frame "$win")"
check "moved off the right edge first (frame at $x, $y)" equals "$x $y" "1100 200"
xdotool windowfocus --sync "$win"
xdotool key Return
sleep 1
check "full screen" equals "$(xs_client "$win")" "0 0 1280 800"
xdotool key Return
sleep 1.5
where=$(frame "$win")
check "after full screen the window is wholly on the display" on_display "$where"
read -r x y w h <<<"$where"
check "  at the height it had" equals "$y" 200
quit

echo "geometry_test: $failures failure(s)"
[ "$failures" -eq 0 ]
