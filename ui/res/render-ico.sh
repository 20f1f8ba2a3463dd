#!/usr/bin/env bash
# Makes uplinker.ico, the Windows program's icon group, from the rendered PNGs: a 16 x 16 and
# a 32 x 32 image, each with a 256-colour palette and a 1-bit transparency mask, and a 48 x 48
# and a 256 x 256 image stored as PNG with their alpha (what Windows 7 and later read, for
# large icons and the Explorer's bigger views). Needs imagemagick and icoutils; run it after
# render-icons.sh when the picture changes.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 32; do
  # The mask has one bit: the picture's soft edge becomes either opaque or transparent.
  convert "icons/uplinker-$size.png" -channel A -threshold 50% +channel -colors 255 \
    "PNG8:$tmp/$size.png"
done
icotool -c -b 8 -o uplinker.ico "$tmp/16.png" "$tmp/32.png" \
  -r icons/uplinker-48.png -r icons/uplinker-256.png
