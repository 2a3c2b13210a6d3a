#!/usr/bin/env bash
# The display's colour profile, published on the root window as
# colour-managed desktops do (_ICC_PROFILE), is what the real viewer converts
# pictures to. The profile here swaps red and green (colord-data's test
# profile), so the screen shows plainly whether it was used: an untagged red
# picture (taken as sRGB) comes out green; a red picture tagged with that
# same profile is already in the display's colours and stays red; without
# the property red stays red. Usage: colour_test.sh GLIMRA_VIEW X11_HELPER
set -uo pipefail

viewer=$1
helper=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
xs_require colour_test Xvfb openbox xdotool xwininfo xprop import convert
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
swap=/usr/share/color/icc/colord/SwappedRedAndGreen.icc
[ -f "$swap" ] || { echo "colour_test: $swap missing (colord-data, scripts/install-deps.sh test)" >&2; exit 77; }

# The window manager also keeps a client connected: the server resets, and
# forgets the root window's properties, when its last client leaves.
xs_start 1280x800 wm
home=$xs_dir/home
pics=$xs_dir/pics
mkdir -p "$home" "$pics"
printf '100\r\n100\r\n800\r\n600\r\n' >"$home/Glimra_viewer.inf"
convert -size 40x40 xc:red "$pics/red.png"
# ImageMagick embeds the profile into a picture that has none without
# converting its pixels: stored red, described by the swapping profile.
convert -size 40x40 xc:red -profile "$swap" "$pics/tagged.png"

shot=$xs_dir/shot.png
# shown FILE: the viewer on FILE; prints the colour in the middle of its
# picture area once the title names the file, then closes it.
shown() {
  xs_viewer "$home" 60 "$pics/$1"
  xs_wait_title "$win" "^Glimra_View  ${1//./\\.}\$" || echo "  title never named $1" >&2
  sleep 1
  read -r cx cy cw ch <<<"$(xs_client "$win")"
  xs_shot "$shot"
  xs_pixel "$shot" $((cx + cw / 2)) $((cy + ch / 2))
  kill "$viewer_pid" 2>/dev/null
  wait "$viewer_pid" 2>/dev/null
}
# near GOT R G B: each channel within 3.
near() {
  read -r r g b <<<"$1"
  local ok=1
  [ $((r > $2 ? r - $2 : $2 - r)) -le 3 ] && [ $((g > $3 ? g - $3 : $3 - g)) -le 3 ] &&
    [ $((b > $4 ? b - $4 : $4 - b)) -le 3 ] && ok=0
  [ $ok -eq 0 ] || echo "  got '$1', wanted about '$2 $3 $4'" >&2
  return $ok
}

check "without a display profile red is red" near "$(shown red.png)" 255 0 0
check "the helper publishes the profile" "$helper" root-profile "$swap"
check "the root window carries _ICC_PROFILE" bash -c "xprop -root _ICC_PROFILE | grep -q '='"
check "an untagged red picture is shown green through the display's profile" near "$(shown red.png)" 0 255 0
check "a picture in the display's own profile is shown as stored" near "$(shown tagged.png)" 255 0 0
xprop -root -remove _ICC_PROFILE
check "the property removed, red is red again" near "$(shown red.png)" 255 0 0

if [ -s "$xs_dir/viewer.log" ]; then echo "viewer said:" >&2; cat "$xs_dir/viewer.log" >&2; fi
echo "colour_test: $failures failure(s)"
[ "$failures" -eq 0 ]
