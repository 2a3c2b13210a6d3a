#!/usr/bin/env bash
# The installer (glimra-view-setup-VERSION.exe) under Wine, in a fresh
# prefix: a silent per-user install puts both programs, the Start-menu entry,
# the "Open with" registration of every listed extension and the Add/Remove
# Programs entry in place without taking over a default program set before;
# the installed viewer opens a picture in its window; the silent uninstall
# that the Add/Remove Programs entry names removes all of it and leaves the
# other programs' registrations alone. Then the same for a machine-wide
# install (/AllUsers).
# Usage: installer_test.sh SOURCE_DIR
set -uo pipefail
root=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine.sh"
wine_require_tools
command -v makensis >/dev/null || { echo "SKIPPED: makensis missing (scripts/install-deps.sh windows installs nsis)"; exit 77; }
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "installer_test: $tool missing (scripts/install-deps.sh test)" >&2; exit 1; }
done
wine_build "$root"
version=$(sed -n 's/^project(GlimraView VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
setup=$root/build/windows/glimra-view-setup-$version.exe
[ -f "$setup" ] || { echo "no $setup: the Windows build made no installer" >&2; exit 1; }
. "$root/tests/x11/xsession.sh"
trap 'wine_cleanup; xs_cleanup' EXIT

progid=GlimraView.Image
app_key='Software\Classes\Applications\glimra-view.exe'
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\GlimraView'
mapfile -t extensions < <(sed -n 's/^\([a-z0-9][a-z0-9]*\)[[:space:]].*/\1/p' "$root/data/extensions.txt")
[ ${#extensions[@]} -ge 23 ] || { echo "could not read the listed extensions from data/extensions.txt" >&2; exit 1; }

# The registry is read from exports (one wine call per tree, not one per
# value): reg_snapshot TREE... writes $xs_dir/registry, one line per value,
# "KEY<tab>NAME<tab>DATA" with HKCU/HKLM for the root, "@" for a default
# value, strings unquoted, and "KEY<tab>" for every key.
reg_snapshot() {
  local tree
  : >"$xs_dir/registry"
  for tree in "$@"; do
    wine reg export "$tree" "$xs_dir/export.reg" /y >/dev/null 2>&1 || continue
    iconv -f UTF-16 -t UTF-8 "$xs_dir/export.reg" | tr -d '\r' | awk '
      /^\[/ { key = substr($0, 2, length($0) - 2); sub(/^HKEY_CURRENT_USER/, "HKCU", key)
              sub(/^HKEY_LOCAL_MACHINE/, "HKLM", key); print key "\t"; next }
      /^(@|")/ {
        if (substr($0, 1, 1) == "@") { name = "@"; rest = substr($0, 3) }
        else { i = index($0, "\"="); name = substr($0, 2, i - 2); rest = substr($0, i + 2) }
        if (rest ~ /^".*"$/) { rest = substr(rest, 2, length(rest) - 2); gsub(/\\\\/, "\\", rest); gsub(/\\"/, "\"", rest) }
        print key "\t" name "\t" rest
      }' >>"$xs_dir/registry"
  done
}
# reg_has KEY [NAME]: the key, or its value NAME, is in the snapshot.
reg_has() {
  if [ $# -eq 1 ]; then awk -F '\t' -v k="$1" 'tolower($1) == tolower(k) { f = 1 } END { exit !f }' "$xs_dir/registry"
  else awk -F '\t' -v k="$1" -v n="$2" 'tolower($1) == tolower(k) && $2 == n && NF == 3 { f = 1 } END { exit !f }' "$xs_dir/registry"
  fi
}
# reg_get KEY NAME: the value's data ("@" for the default value).
reg_get() {
  awk -F '\t' -v k="$1" -v n="$2" 'tolower($1) == tolower(k) && $2 == n && NF == 3 { print $3 }' "$xs_dir/registry"
}
# The value names under a key, one a line.
reg_names() {
  awk -F '\t' -v k="$1" 'tolower($1) == tolower(k) && NF == 3 { print $2 }' "$xs_dir/registry"
}
snapshot() {
  reg_snapshot 'HKCU\Software\Classes' "HKCU\\$uninstall_key" "HKLM\\$uninstall_key" \
    ${with_machine_classes:+'HKLM\Software\Classes'}
}
not() { ! "$@"; }

xs_start 1024x768
wine_start
profile=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
pics=$xs_dir/pics
mkdir -p "$pics"
convert -size 64x48 xc:yellow "$pics/jaune.png"

# Another program's choices, made before: the default of .jpg and an
# "Open with" entry of .png.
wine reg add 'HKCU\Software\Classes\.jpg' /ve /d SomeoneElse.jpg /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Classes\.png\OpenWithProgids' /v SomeoneElse.png /d '' /f >/dev/null 2>&1

# check_installed ROOT FOLDER SHORTCUT: ROOT is HKCU or HKLM.
check_installed() {
  local hive=$1 folder=$2 shortcut=$3 windows_folder
  snapshot
  windows_folder=$(winepath -w "$folder" 2>/dev/null | tr -d '\r')
  check "$hive: both programs in $windows_folder" \
    test "$(head -c 2 "$folder/glimra-view.exe")$(head -c 2 "$folder/glimra-convert.exe")" = MZMZ
  check "$hive: the uninstaller beside them" test -f "$folder/uninstall.exe"
  check "$hive: Start-menu entry" test -f "$shortcut"
  local types missing=()
  types=$(reg_names "$hive\\$app_key\\SupportedTypes")
  for e in "${extensions[@]}"; do
    grep -qx "\\.$e" <<<"$types" || missing+=(".$e")
    reg_has "$hive\\Software\\Classes\\.$e\\OpenWithProgids" "$progid" || missing+=(".$e\\OpenWithProgids")
  done
  check "$hive: SupportedTypes and OpenWithProgids of all ${#extensions[@]} listed extensions" equals "${missing[*]}" ""
  check "$hive: SupportedTypes holds only listed extensions" \
    equals "$(wc -l <<<"$types")" "${#extensions[@]}"
  local command="\"$windows_folder\\glimra-view.exe\" \"%1\""
  check "$hive: the application's open command" equals "$(reg_get "$hive\\$app_key\\shell\\open\\command" @)" "$command"
  check "$hive: the ProgID's open command" \
    equals "$(reg_get "$hive\\Software\\Classes\\$progid\\shell\\open\\command" @)" "$command"
  local u=$hive\\$uninstall_key
  check "$hive: Add/Remove Programs entry" equals \
    "$(reg_get "$u" DisplayName) | $(reg_get "$u" DisplayVersion) | $(reg_get "$u" InstallLocation)" \
    "Glimra View | $version | $windows_folder"
  check "$hive: its uninstall commands" equals \
    "$(reg_get "$u" UninstallString) | $(reg_get "$u" QuietUninstallString)" \
    "\"$windows_folder\\uninstall.exe\" | \"$windows_folder\\uninstall.exe\" /S"
  check "$hive: Add/Remove Programs shows the viewer's icon" equals "$(reg_get "$u" DisplayIcon)" \
    "$windows_folder\\glimra-view.exe,0"
  check "$hive: so does the ProgID" equals "$(reg_get "$hive\\Software\\Classes\\$progid\\DefaultIcon" @)" \
    "$windows_folder\\glimra-view.exe,0"
  check "$hive: NoModify, NoRepair" equals "$(reg_get "$u" NoModify) $(reg_get "$u" NoRepair)" "dword:00000001 dword:00000001"
  local size
  size=$(reg_get "$u" EstimatedSize)
  check "$hive: EstimatedSize in KiB near the programs' size" \
    test $((16#${size#dword:})) -ge $(( $(du -ck "$folder"/*.exe | tail -n1 | cut -f1) * 9 / 10 ))
  check "$hive: the default program of .jpg is still the other one" \
    equals "$(reg_get 'HKCU\Software\Classes\.jpg' @)" SomeoneElse.jpg
}

# uninstall ROOT: runs the entry's QuietUninstallString as Windows would (the
# program named in quotes, then its arguments) and waits for it: the
# uninstaller runs from a copy of itself, and the command returns at once.
uninstall() {
  local command program i
  snapshot
  command=$(reg_get "$1\\$uninstall_key" QuietUninstallString)
  program=${command#\"}
  program=${program%%\"*}
  [ -n "$program" ] || return 1
  # shellcheck disable=SC2086 # the arguments are words
  wine "$program" ${command#\"$program\"} >/dev/null 2>&1 </dev/null || return 1
  for i in $(seq 200); do
    wine reg query "$1\\$uninstall_key" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

check_uninstalled() {
  local hive=$1 folder=$2 shortcut=$3 left=()
  snapshot
  check "$hive: the folder is gone" not test -e "$folder"
  check "$hive: the Start-menu entry is gone" not test -e "$shortcut"
  for key in "$app_key" "Software\\Classes\\$progid" "$uninstall_key" 'Software\Classes\.pi1' 'Software\Classes\.dds'; do
    reg_has "$hive\\$key" && left+=("$key")
  done
  for e in "${extensions[@]}"; do
    reg_has "$hive\\Software\\Classes\\.$e\\OpenWithProgids" "$progid" && left+=(".$e:$progid")
  done
  check "$hive: every key and value written is gone" equals "${left[*]}" ""
  check "$hive: the default program of .jpg is still the other one" \
    equals "$(reg_get 'HKCU\Software\Classes\.jpg' @)" SomeoneElse.jpg
  check "$hive: the other program's \"Open with\" entry of .png stays" \
    reg_has 'HKCU\Software\Classes\.png\OpenWithProgids' SomeoneElse.png
}

# Per user, silently: no elevation, into %LOCALAPPDATA%\Programs.
folder="$profile/AppData/Local/Programs/Glimra View"
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Glimra View.lnk"
wine "$setup" /S >/dev/null 2>&1 </dev/null
check "the per-user silent install exits with 0" test $? -eq 0
check_installed HKCU "$folder" "$shortcut"
check "per user: no Add/Remove Programs entry for the machine" not reg_has "HKLM\\$uninstall_key"

# The installed viewer on a picture.
timeout 60 wine "$folder/glimra-view.exe" "$pics/jaune.png" >"$xs_dir/viewer.log" 2>&1 </dev/null &
viewer_pid=$!
xs_pids+=("$viewer_pid")
win=$(xs_wait_window '^Glimra_View' 30)
check "the installed viewer opens its window" test -n "$win"
if [ -n "$win" ]; then
  check "its title names the picture" xs_wait_title "$win" 'jaune\.png$'
  # The yellow part of the window: the picture, scaled to the area's height
  # with its 4:3 shape kept, once it is drawn.
  for i in $(seq 40); do
    import -window "$win" "$xs_dir/shot.png" 2>/dev/null
    read -r yw yh < <(convert "$xs_dir/shot.png" -fill black +opaque yellow -trim -format '%w %h\n' info: 2>/dev/null)
    [ "${yh:-0}" -ge 60 ] && break
    sleep 0.25
  done
  yw=${yw:-0} yh=${yh:-0}
  check "the window shows the 4:3 yellow picture (${yw}x${yh})" \
    test "$yh" -ge 60 -a $((3 * yw - 4 * yh)) -le 4 -a $((4 * yh - 3 * yw)) -le 4
  xdotool windowfocus --sync "$win" 2>/dev/null
  xdotool key Escape
fi
wait "$viewer_pid"
check "the viewer ends with 0" test $? -eq 0

check "the silent uninstall of the Add/Remove Programs entry ends" uninstall HKCU
check_uninstalled HKCU "$folder" "$shortcut"

# For every user.
with_machine_classes=1
folder="$WINEPREFIX/drive_c/Program Files/Glimra View"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Glimra View.lnk"
wine "$setup" /S /AllUsers >/dev/null 2>&1 </dev/null
check "the machine-wide silent install exits with 0" test $? -eq 0
check_installed HKLM "$folder" "$shortcut"
check "machine-wide: none for the user" not reg_has "HKCU\\$uninstall_key"
check "the silent uninstall of the machine's entry ends" uninstall HKLM
check_uninstalled HKLM "$folder" "$shortcut"

echo "installer_test: $failures failure(s)"
[ "$failures" -eq 0 ]
