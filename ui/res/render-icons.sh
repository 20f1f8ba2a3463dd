#!/bin/sh
# Renders the committed icon PNGs from the drawings (needs rsvg-convert from librsvg2-bin).
# The build uses the committed PNGs; run this after changing a drawing.
set -e
cd "$(dirname "$0")"
mkdir -p icons
rsvg-convert -w 16 -h 16 uplinker-16.svg -o icons/uplinker-16.png
for size in 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" uplinker.svg -o "icons/uplinker-$size.png"
done
