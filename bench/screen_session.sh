# Sourced by the window benchmarks: a scratch folder, bench/paint_timer built
# into it as $timer, a private Xvfb of 1280 x 800 (no window manager) as
# DISPLAY, everything torn down on exit; and picture(), which makes the
# photo-like test pictures: a gradient with noise (what a photo costs to
# decode better than a flat colour) and a block of a known colour in the
# middle, which tells that the picture is on the screen.
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
g++ -O2 -o "$work/paint_timer" "$here/paint_timer.cpp" -lX11 -lXtst
timer=$work/paint_timer

Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

colours=("200 40 160" "40 160 220" "230 200 30" "30 190 80")
picture() {  # file width height colour
  local w=$2 h=$3
  read -r r g b <<<"$4"
  convert -size "${w}x${h}" gradient:navy-orange -attenuate 0.4 +noise Gaussian \
    -fill "rgb($r,$g,$b)" -draw "rectangle $((w * 3 / 8)),$((h * 3 / 8)) $((w * 5 / 8)),$((h * 5 / 8))" \
    -quality 90 "$1"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
