#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from glimra-view.svg, the one
# drawing they all come from. Run it after changing the drawing and commit the
# PNGs with it (needs rsvg-convert, Debian package librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$here/glimra-view.svg" -o "$here/glimra-view-$size.png"
done
