#!/usr/bin/env bash
# Contact sheet of the generated show: one frame of every slot that draws, taken
# with quorvelle-render at the middle of the slot's window, tiled in slot order.
# Usage: tools/makeshow/contact_sheet.sh [BUILD_DIR] [OUT.png]
# Needs ImageMagick (montage); BUILD_DIR defaults to build/, OUT.png to
# docs/show-contact-sheet.png.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-$here/docs/show-contact-sheet.png}
render="$build/bin/quorvelle-render"
show="$build/show"
for f in "$render" "$show/stash.pak" "$show/zu-bopp.mp3"; do
  if [ ! -e "$f" ]; then echo "contact_sheet: $f: missing (build the project first)" >&2; exit 1; fi
done
font=$(fc-match -f '%{file}' 'DejaVu Sans Mono' 2>/dev/null || true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Slot windows (start end) of every slot that draws, in the schedule's order.
slots=(0 23  13 24  23 32  32 35  35 38  38 43  43 46  46 50  50 57  57 61  61 65  65 67  67 75
       75 80  78 84  80 82  82 84  84 86  86 88  88 90  90 92  92 94  94 96  96 98  98 114
       98 100  100 102  102 104  104 127  127 138  138 155  155 165  165 167  167 169  169 171
       171 174  174 180  180 186  186 191  191 195  195 199  199 206)
count=$(( ${#slots[@]} / 2 ))
tiles=()
for ((i = 0; i < count; i++)); do
  start=${slots[2*i]} end=${slots[2*i+1]}
  mid=$(awk "BEGIN { print ($start + $end) / 2 }")
  (cd "$show" && "$render" --at "$mid" "$work/slot$i.tga" > /dev/null)
  tiles+=(-label "slot $((i + 1))  ${mid} s" "$work/slot$i.tga")
  printf '\rcontact_sheet: slot %d/%d' $((i + 1)) "$count" >&2
done
echo >&2
montage ${font:+-font "$font"} -pointsize 11 "${tiles[@]}" -tile 7x -geometry 160x120+3+3 -depth 8 \
  -background '#101018' -fill '#d0d0e0' "$out"
echo "contact_sheet: wrote $out"
