#!/bin/bash
# Draws the title picture (320x240, 24-bit BMP) shown when no picture is
# found. Run once; the result is committed as title.bmp beside this script.
set -euo pipefail
OUT="$(cd "$(dirname "$0")" && pwd)/title.bmp"
CONVERT=/usr/bin/convert
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

# Night sky from deep indigo to a warm dusk at the horizon.
$CONVERT -size 320x240 gradient:'#141a46'-'#c8607a' "$TMP/sky.png"
# A soft moon with a halo, upper right.
$CONVERT -size 320x240 xc:none -fill '#fff4d680' -draw 'circle 280,44 280,82' -blur 0x14 "$TMP/halo.png"
$CONVERT -size 320x240 xc:none -fill '#fff1c8' -draw 'circle 280,44 280,66' \
  -fill '#f3dca8' -draw 'circle 272,38 272,43' -draw 'circle 288,54 288,57' "$TMP/moon.png"
# Stars.
$CONVERT -size 320x240 xc:none -fill '#ffffffd0' \
  -draw 'circle 20,20 21,21' -draw 'circle 64,38 65,38' -draw 'circle 110,14 111,15' \
  -draw 'circle 150,44 151,44' -draw 'circle 196,22 197,23' -draw 'circle 34,70 35,70' \
  -draw 'circle 300,120 301,120' -draw 'circle 180,76 181,76' -draw 'circle 88,92 89,92' "$TMP/stars.png"
# Three tilted photo frames: the slideshow.
frame() {  # name angle colour1 colour2
  $CONVERT -size 86x66 gradient:"$3"-"$4" -bordercolor '#fdfbf4' -border 5 \
    -background none -rotate "$2" "$TMP/$1.png"
}
frame f1 -14 '#6fb3d9' '#2c5a8a'
frame f2 6 '#f5c76a' '#c76a3a'
frame f3 18 '#9ad38a' '#3d7a4a'
# Rolling hills along the bottom.
$CONVERT -size 320x240 xc:none -fill '#2a1f3a' \
  -draw 'path "M 0,240 L 0,206 C 60,186 120,214 180,200 C 230,188 280,196 320,184 L 320,240 Z"' \
  -fill '#1a1328' -draw 'path "M 0,240 L 0,224 C 80,208 160,232 240,218 C 280,212 300,216 320,210 L 320,240 Z"' \
  "$TMP/hills.png"
# Falling petals.
$CONVERT -size 320x240 xc:none -fill '#ffc8d8e0' \
  -draw 'ellipse 40,150 5,3 0,360' -draw 'ellipse 292,160 4,2 0,360' -draw 'ellipse 140,30 4,2 0,360' \
  -draw 'ellipse 220,120 5,3 0,360' -draw 'ellipse 16,110 3,2 0,360' -draw 'ellipse 308,28 3,2 0,360' \
  "$TMP/petals.png"

$CONVERT "$TMP/sky.png" "$TMP/halo.png" -composite "$TMP/moon.png" -composite "$TMP/stars.png" -composite \
  \( "$TMP/f1.png" \( +clone -background '#00000080' -shadow 60x3+3+3 \) +swap -background none -layers merge +repage \) -geometry +26+96 -composite \
  \( "$TMP/f3.png" \( +clone -background '#00000080' -shadow 60x3+3+3 \) +swap -background none -layers merge +repage \) -geometry +196+112 -composite \
  \( "$TMP/f2.png" \( +clone -background '#00000080' -shadow 60x3+3+3 \) +swap -background none -layers merge +repage \) -geometry +110+112 -composite \
  "$TMP/hills.png" -composite "$TMP/petals.png" -composite \
  -font 'DejaVu-Serif-Bold' -pointsize 40 -gravity north \
  -fill '#00000090' -annotate +2+26 'Orrelune' \
  -fill '#fff6e4' -stroke '#7a3a5a' -strokewidth 1 -annotate +0+24 'Orrelune' -stroke none \
  -font 'DejaVu-Sans' -pointsize 15 -fill '#00000090' -annotate +1+73 'Ver 1.22' \
  -fill '#ffe2ec' -annotate +0+72 'Ver 1.22' \
  -gravity northwest -alpha off -type TrueColor -define bmp:format=bmp3 "BMP3:$OUT"
echo "$OUT"
