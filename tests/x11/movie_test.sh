#!/usr/bin/env bash
# Movies in the real viewer under Xvfb with openbox: an AVI stretched to the
# client size from the picture area's corner and cut off by the window's
# edges, the same across the whole display in full screen, a GIF at its own
# size, an upper-case MP4 under its lower-case name, leaving full screen
# and a user resize restarting it stretched to the window again, a broken
# movie staying black, a picture replacing a movie with no video left
# over, a file dropped on a playing movie, and Escape ending the viewer
# cleanly while a movie plays.
# Usage: movie_test.sh GLIMRA_VIEW X11_HELPER
set -uo pipefail

viewer=$1
helper=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
xs_require movie_test Xvfb openbox xdotool xwininfo xprop import convert ffmpeg
# mpv's GL probe loads and unloads Mesa's driver, whose small leftovers the
# leak check can then neither name nor suppress: leaks do not end the
# viewer with an error here, and the log is searched for ours instead.
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0:exitcode=0"

xs_start 1280x800 wm
home=$xs_dir/home
media=$xs_dir/media
mkdir -p "$home" "$media"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
# b.avi: 6 s red, then 2 s white, on which it stays (so a restart shows).
ff -f lavfi -i color=c=red:s=320x240:r=25:d=6 -f lavfi -i color=c=white:s=320x240:r=25:d=2 \
  -filter_complex '[0][1]concat=n=2:v=1' -c:v mpeg4 -q:v 2 "$media/b.avi"
ff -f lavfi -i color=c=yellow:s=64x48:r=10:d=4 "$media/c.gif"
ff -f lavfi -i color=c=lime:s=320x240:r=25:d=4 -c:v libx264 -pix_fmt yuv420p "$media/D.MP4"
printf 'RIFF\0\0\0\0AVI not really' >"$media/e.avi"
convert -size 40x30 xc:blue "$media/a.png"
printf '100\r\n100\r\n800\r\n600\r\n' >"$home/Glimra_viewer.inf"

xs_viewer "$home" 200 "$media/b.avi"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
check "title names the movie" xs_wait_title "$win" '^Glimra_View  b\.avi$'

shot=$xs_dir/shot.png
read -r cx cy cw ch <<<"$(xs_client "$win")"
px() { xs_pixel "$shot" $((cx + $1)) $((cy + $2)); }
# near R G B: each channel within 40 of the wanted one (video colours are
# converted from YUV).
near() {
  local got=($1) want=($2) i
  for i in 0 1 2; do
    local d=$((got[i] - want[i]))
    [ "${d#-}" -le 40 ] || { echo "  got '$1', wanted about '$2'" >&2; return 1; }
  done
}
# shows X Y "R G B" [seconds]: waits until the client pixel has that colour.
shows() {
  local i
  for i in $(seq $((${4:-8} * 4))); do
    xs_shot "$shot"
    near "$(px "$1" "$2")" "$3" 2>/dev/null && return 0
    sleep 0.25
  done
  near "$(px "$1" "$2")" "$3"
}
# count_colour X Y W H "R G B": how many pixels of the client rectangle are near it.
count_colour() {
  convert "$shot" -crop "$3x$4+$((cx + $1))+$((cy + $2))" +repage -depth 8 txt:- |
    sed -n 's/.*: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
    awk -v r="${5% * *}" -v g="$(echo "$5" | cut -d' ' -f2)" -v b="${5##* }" '
      function a(x) { return x < 0 ? -x : x }
      a($1 - r) <= 40 && a($2 - g) <= 40 && a($3 - b) <= 40 { n++ } END { print n + 0 }'
}
step_to() {  # Right until the title names $1
  local i
  for i in 1 2 3 4 5 6; do
    xdotool key Right
    xs_wait_title "$win" "  $1\$" 2 2>/dev/null && return 0
  done
  return 1
}

# Windowed: video from 20, 55 over the whole client size, so it reaches the
# client's right and bottom edges; nothing red above or left of it.
check "client stays 800 x 600 for a movie" test "$cw $ch" = "800 600"
check "video red at the area's corner" shows 22 57 "255 0 0"
xs_shot "$shot"
check "video red at the client's bottom-right corner" near "$(px 797 597)" "255 0 0"
check "nothing red left of the area" test "$(count_colour 0 60 20 500 '255 0 0')" -eq 0
check "nothing red above the area" test "$(count_colour 0 0 800 55 '255 0 0')" -eq 0

# Full screen: the whole display.
xdotool key Return
sleep 0.5
check "full screen: red at the display's top-left" shows $((-cx + 2)) $((-cy + 2)) "255 0 0"
xs_shot "$shot"
check "full screen: red at the display's bottom-right" near "$(xs_pixel "$shot" 1277 797)" "255 0 0"
xdotool key Return
sleep 0.5
read -r cx cy cw ch <<<"$(xs_client "$win")"
check "back in a window: red at the area's corner" shows 22 57 "255 0 0"
xs_shot "$shot"
check "back in a window: red at the client's bottom-right corner" near "$(px $((cw - 3)) $((ch - 3)))" "255 0 0"

# A user resize restarts it, stretched to the new client size.
check "the AVI plays on to its white end" shows 22 57 "255 255 255" 12
xdotool windowsize "$win" 700 500
for i in $(seq 40); do
  read -r cx cy cw ch <<<"$(xs_client "$win")"
  [ "$cw $ch" = "700 500" ] && break
  sleep 0.1
done
check "resized client 700 x 500 (got $cw x $ch)" test "$cw $ch" = "700 500"
check "after the resize it starts again (red)" shows 22 57 "255 0 0"
xs_shot "$shot"
check "after the resize red reaches the new bottom-right corner" near "$(px 697 497)" "255 0 0"
check "after the resize nothing red past it" test "$(count_colour 0 0 20 "$ch" '255 0 0')" -eq 0

# The GIF: its own 64 x 48 size at the gadget's corner, nothing stretched.
check "step to the GIF" step_to 'c\.gif'
sleep 1.5
xs_shot "$shot"
yellow=$(count_colour 0 0 "$cw" "$ch" '255 255 0')
check "GIF at its own size (64 x 48 yellow pixels, got $yellow)" test "$yellow" -ge 2900 -a "$yellow" -le 3200
check "no red left from the AVI" test "$(count_colour 0 0 "$cw" "$ch" '255 0 0')" -eq 0

# Upper-case extension: plays, the title in lower case.
check "step to the upper-case MP4" step_to 'd\.mp4'
check "MP4 green at the area's corner" shows 22 57 "0 255 0"

# A movie the player cannot read: black area, its name in the title.
check "step to the broken AVI" step_to 'e\.avi'
sleep 1.5
xs_shot "$shot"
check "broken movie: area black" test "$(count_colour 20 55 $((cw - 20)) $((ch - 55)) '0 0 0')" -ge $(((cw - 20) * (ch - 55) * 99 / 100))

# A picture after a movie: shown, and no video left anywhere.
check "step to the MP4 again" step_to 'd\.mp4'
check "MP4 playing again" shows 22 57 "0 255 0"
check "step to the picture" step_to 'a\.png'
sleep 1
xs_shot "$shot"
check "picture shown in blue" test "$(count_colour 0 55 "$cw" $((ch - 55)) '0 0 255')" -gt 10000
left=0
# (the green labels sit above the area and in the bottom-right corner)
for colour in '255 0 0' '0 255 0' '255 255 0'; do
  left=$((left + $(count_colour 0 55 "$cw" $((ch - 55 - 25)) "$colour")))
done
check "no video left after the picture ($left movie pixels)" test "$left" -eq 0

# A drop lands on the video covering the picture area: it opens the file.
check "step to the AVI for the drop" step_to 'b\.avi'
check "AVI playing before the drop" shows 22 57 "255 0 0"
check "XDND drop on the video accepted" "$helper" drop "$win" $((cx + 300)) $((cy + 200)) "file://$media/a.png"$'\r\n'
check "the dropped picture is opened" xs_wait_title "$win" '  a\.png$'
sleep 1
xs_shot "$shot"
check "no red left after the drop" test "$(count_colour 0 55 "$cw" $((ch - 55 - 25)) '255 0 0')" -eq 0

# Escape while a movie plays: the player goes first, the viewer ends cleanly.
check "step to the AVI" step_to 'b\.avi'
check "AVI playing" shows 22 57 "255 0 0"
xdotool key Escape
for i in $(seq 100); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.1; done
check "Escape ends the viewer while a movie plays" bash -c "! kill -0 $viewer_pid 2>/dev/null"
wait "$viewer_pid"
rc=$?
check "exit code 0" test "$rc" -eq 0
check "nothing reported on the X connection" bash -c "! grep -q 'X I/O error\|X_\|BadWindow' '$xs_dir/viewer.log'"
check "no sanitizer error, no leak of our own" bash -c "! grep -Eq 'ERROR: AddressSanitizer|runtime error|#[0-9]+ 0x[0-9a-f]+ in glimra::' '$xs_dir/viewer.log'"
[ "$failures" -eq 0 ] || { echo "--- viewer log" >&2; cat "$xs_dir/viewer.log" >&2; }

echo "movie_test: $failures failure(s)"
[ "$failures" -eq 0 ]
