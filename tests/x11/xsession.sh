# Sourced by the window tests: a private Xvfb (on a display number it picks
# itself), optionally openbox, and helpers to read the screen. Everything is
# torn down on exit; every wait has a time limit.

xs_dir=$(mktemp -d)
xs_pids=()

xs_cleanup() {
  local pid
  for pid in "${xs_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${xs_pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$xs_dir"
}
trap xs_cleanup EXIT

# check DESCRIPTION COMMAND...: one "ok"/"FAIL" line; failures counts the FAILs.
failures=0
check() {  # description, then a command that must succeed
  local what=$1
  shift
  if "$@"; then
    echo "ok   - $what"
  else
    echo "FAIL - $what" >&2
    failures=$((failures + 1))
  fi
}

# xs_require TEST TOOL...: stops the test at once when a tool is missing.
xs_require() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool missing (scripts/install-deps.sh test)" >&2; exit 1; }
  done
}

# xs_viewer HOME SECONDS [ARG...]: runs $viewer with that home folder for at
# most SECONDS, its output in $xs_dir/viewer.log; sets viewer_pid, and win
# to its window once that is shown.
xs_viewer() {
  local home=$1 seconds=$2
  shift 2
  HOME=$home timeout "$seconds" "$viewer" "$@" >"$xs_dir/viewer.log" 2>&1 &
  viewer_pid=$!
  xs_pids+=("$viewer_pid")
  win=$(xs_wait_window '^Glimra_View') || { echo "no window" >&2; cat "$xs_dir/viewer.log" >&2; exit 1; }
}

# equals GOT WANTED: for check, saying what differs.
equals() { [ "$1" = "$2" ] || { echo "  got '$1', wanted '$2'" >&2; return 1; }; }

# xs_start WIDTHxHEIGHT [wm]: sets DISPLAY. XS_XVFB_ARGS: more Xvfb arguments
# (such as "-extension MIT-SHM", a server that shares no memory with us).
xs_start() {
  # shellcheck disable=SC2086
  Xvfb -displayfd 9 -screen 0 "${1}x24" -nolisten tcp ${XS_XVFB_ARGS:-} 9>"$xs_dir/display" >/dev/null 2>&1 &
  xs_pids+=($!)
  local i
  for i in $(seq 100); do
    [ -s "$xs_dir/display" ] && break
    sleep 0.05
  done
  [ -s "$xs_dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$xs_dir/display")"
  if [ "${2:-}" = wm ]; then xs_start_wm || exit 1; fi
}

# xs_start_wm: openbox on the running display.
xs_start_wm() {
  local i
  openbox --config-file /dev/null >/dev/null 2>&1 &
  xs_pids+=($!)
  # A busy machine (the sanitizer build runs tests side by side) can take a
  # while to bring openbox up; the tests after this need it managing windows.
  for i in $(seq 400); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  echo "openbox did not start within 20 s" >&2
  return 1
}

# xs_wait_window REGEX [seconds]: prints the id of the first window whose
# name matches.
xs_wait_window() {
  local i id
  for i in $(seq $((${2:-10} * 20))); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  return 1
}

# xs_wait_title ID REGEX [seconds]
xs_wait_title() {
  local i
  for i in $(seq $((${3:-10} * 20))); do
    xdotool getwindowname "$1" 2>/dev/null | grep -Eq "$2" && return 0
    sleep 0.05
  done
  echo "title of $1 is '$(xdotool getwindowname "$1" 2>/dev/null)', wanted /$2/" >&2
  return 1
}

# xs_client ID: "x y width height" of the client area in root coordinates.
xs_client() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
                           /^ *Width/{w=$NF} /^ *Height/{h=$NF} END{print x, y, w, h}'
}

# xs_extents ID: "left right top bottom" (0 0 0 0 when none).
xs_extents() {
  local v
  v=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ,)
  echo "${v:-0 0 0 0}"
}

# xs_shot FILE: the whole screen.
xs_shot() { import -window root "$1"; }

# xs_pixel FILE X Y: "R G B".
xs_pixel() {
  convert "$1" -crop "1x1+$2+$3" +repage -depth 8 rgb:- | od -An -tu1 | xargs
}
