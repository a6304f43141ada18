#!/usr/bin/env bash
# Renders every effect of the gallery at one time and tiles them into a contact sheet.
# Usage: tools/effects-gallery/make-contact-sheet.sh [BUILD_DIR] [TIME] [OUT.png]
# Defaults: build, 3, docs/effects.png. Needs ImageMagick (montage, convert).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
time=${2:-3}
out=${3:-$here/docs/effects.png}
gallery=$build/bin/effects-gallery
if [ ! -x "$gallery" ]; then
  echo "make-contact-sheet: $gallery: not built" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
effects=(tunnel blobs strokes gridmap plasma flame burst sprite)
for e in "${effects[@]}"; do
  echo "make-contact-sheet: $e" >&2
  "$gallery" "$e" "$time" "$work/$e.tga" > /dev/null
done
(cd "$work" && montage -label '%t' -font DejaVu-Sans -pointsize 18 -background '#1a1a1a' \
  -fill '#dddddd' "${effects[@]/%/.tga}" -tile 4x2 -geometry 320x240+6+6 sheet.png)
convert "$work/sheet.png" -strip -define png:compression-level=9 "$out"
echo "make-contact-sheet: wrote $out" >&2
