#!/usr/bin/env bash
# Builds Glimra View (Release) and runs it: the viewer on PICTURE, or on the
# demo pictures the build makes when none is given. Without a display the
# viewer runs under Xvfb and a screenshot of its window is saved instead.
# Until the viewer is built, glimra-convert turns every demo picture into PNG.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh run
log=$(mktemp)
if ! { cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release &&
       cmake --build build/release -j "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run: the build failed" >&2
  exit 1
fi
rm -f "$log"

if [ -x build/release/glimra-view ] && [ -x scripts/run-viewer.sh ]; then
  exec scripts/run-viewer.sh build/release/glimra-view "${1:-$root/build/release/demo/demo.png}"
fi

out=$root/build/release/demo-png
mkdir -p "$out"
status=0
for input in "${@:-$root/build/release/demo}"; do
  if [ -d "$input" ]; then set -- "$input"/*; else set -- "$input"; fi
  for file in "$@"; do
    name=$(basename "$file")
    if build/release/glimra-convert "$file" "$out/${name%.*}-${name##*.}.png"; then
      echo "converted $file -> $out/${name%.*}-${name##*.}.png"
    else
      status=1
    fi
  done
done
exit $status
