#!/usr/bin/env bash
# Draws the README's before and after pictures: the shipped 16-bit example
# with its samples in the wrong byte order, and what sampflip makes of it.
# Needs a built sampflip (default build/release/filter/sampflip, or $SAMPFLIP)
# and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."

sampflip=${SAMPFLIP:-build/release/filter/sampflip}
if command -v magick >/dev/null; then convert=(magick); else convert=(convert); fi
# Enlarged without smoothing, so that every pixel shows; -strip keeps the
# files free of dates, so they change only when the pictures do.
png_options=(-scale 400% -depth 8 -strip)

"${convert[@]}" pam:- "${png_options[@]}" png:doc/before.png < examples/gradient-16bit-wrong-order.pam
"$sampflip" < examples/gradient-16bit-wrong-order.pam | "${convert[@]}" pam:- "${png_options[@]}" png:doc/after.png
echo "wrote doc/before.png and doc/after.png"
