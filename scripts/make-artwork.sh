#!/usr/bin/env bash
# Draws the wizard's artwork into src/ui/resources/ with ImageMagick:
#   header.jpg       441 x 30, white fading to blue, a red-and-blue double
#                    chevron at the right end, no text (the header picture)
#   tree-images.png  18 images of 15 x 17 side by side (the mailbox tree's
#                    images): 0 root, 8/9 mailbox normal/selected,
#                    13/14 folder normal/selected; the other slots stay empty
  src/ui/install/icons/SIZE/pelloquin.png
#                    the program's icon, src/ui/install/pelloquin.svg, drawn
#                    at each size the desktop's icon theme looks for
#                    (with rsvg-convert)
# The generated files are committed, so building never needs ImageMagick;
# run this only to change the pictures (packages imagemagick, librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."

OUT=src/ui/resources
CONVERT=${CONVERT:-/usr/bin/convert}
[[ -x "$CONVERT" ]] || CONVERT=convert

# Header: the gradient runs top to bottom, so draw it tall and turn it.
"$CONVERT" -size 30x441 gradient:'#FFFFFF-#2450B8' -rotate -90 \
  -stroke '#FFFFFF' -strokewidth 1 \
  -fill '#D42020' -draw 'polygon 410,6 417,6 426,15 417,24 410,24 419,15' \
  -fill '#1C3C9C' -draw 'polygon 421,6 428,6 437,15 428,24 421,24 430,15' \
  -strip -quality 92 "$OUT/header.jpg"

# Tree images: each is drawn in its own 15-pixel slot (x offset = index * 15).
W=15
H=17
COUNT=18
slot() { echo $(( $1 * W )); }
# Shifts every "x,y" pair of a draw command by the slot's x offset.
at() {
  local nIndex=$1; shift
  local nOffset; nOffset=$(slot "$nIndex")
  local strOut=""
  for word in $*; do
    if [[ $word =~ ^([0-9]+),([0-9]+)$ ]]; then
      strOut+="$(( BASH_REMATCH[1] + nOffset )),${BASH_REMATCH[2]} "
    else
      strOut+="$word "
    fi
  done
  echo "$strOut"
}

ROOT=0
MAILBOX=8
MAILBOX_SELECTED=9
FOLDER=13
FOLDER_SELECTED=14

# Without anti-aliasing: at this size crisp pixels read better, and no
# image bleeds into its neighbour's slot.
"$CONVERT" -size "$(( W * COUNT ))x$H" xc:none +antialias -strokewidth 1 \
  -stroke '#203060' -fill '#5C80C0' -draw "$(at $ROOT rectangle 1,2 13,15)" \
  -stroke '#203060' -fill '#3A5A9A' -draw "$(at $ROOT rectangle 1,12 13,15)" \
  -stroke '#806020' -fill '#FFF8DC' -draw "$(at $ROOT rectangle 3,4 11,10)" \
  -stroke '#806020' -fill none -draw "$(at $ROOT polyline 3,4 7,8 11,4)" \
  -stroke '#806020' -fill '#FFF8DC' -draw "$(at $MAILBOX rectangle 1,4 13,13)" \
  -stroke '#806020' -fill none -draw "$(at $MAILBOX polyline 1,4 7,9 13,4)" \
  -stroke '#806020' -fill '#FFE680' -draw "$(at $MAILBOX_SELECTED polygon 1,7 7,1 13,7)" \
  -stroke '#806020' -fill '#FFF8DC' -draw "$(at $MAILBOX_SELECTED rectangle 1,7 13,15)" \
  -stroke '#806020' -fill none -draw "$(at $MAILBOX_SELECTED polyline 1,7 7,11 13,7)" \
  -stroke '#8A6A10' -fill '#F0C040' -draw "$(at $FOLDER polygon 1,4 5,4 6,5 13,5 13,14 1,14)" \
  -stroke '#8A6A10' -fill none -draw "$(at $FOLDER line 1,6 13,6)" \
  -stroke '#8A6A10' -fill '#D8A830' -draw "$(at $FOLDER_SELECTED polygon 1,4 5,4 6,5 12,5 12,14 1,14)" \
  -stroke '#8A6A10' -fill '#FFE07A' -draw "$(at $FOLDER_SELECTED polygon 3,8 13,8 11,14 1,14)" \
  -strip -define png:exclude-chunks=date,time "PNG32:$OUT/tree-images.png"

ICONS=src/ui/install/icons
for size in 16 24 32 48 64 128 256; do
  mkdir -p "$ICONS/$size"
  rsvg-convert -w "$size" -h "$size" src/ui/install/pelloquin.svg -o "$ICONS/$size/pelloquin.png"
done

echo "Wrote $OUT/header.jpg, $OUT/tree-images.png and $ICONS/*/pelloquin.png"
