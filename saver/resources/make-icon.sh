#!/bin/bash
# Draws the program icon (resource 100): a photo frame with hills and a sun,
# at 32x32 and 64x64. Run once; the PNGs are committed beside this script.
set -euo pipefail
DIR="$(cd "$(dirname "$0")" && pwd)"
CONVERT=/usr/bin/convert
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
# Drawn at 256x256 and scaled down, so that both sizes come out smooth.
$CONVERT -size 256x256 xc:none \
  -fill '#00000040' -draw 'roundrectangle 22,30 246,238 18,18' \
  -fill '#fdfbf4' -stroke '#8a7f6a' -strokewidth 4 -draw 'roundrectangle 14,20 238,228 16,16' \
  "$TMP/frame.png"
$CONVERT -size 192x176 gradient:'#3f7fcf'-'#bfe3ff' \
  -fill '#ffd84a' -stroke '#f0a020' -strokewidth 3 -draw 'circle 140,46 140,70' -stroke none \
  -fill '#5aa64a' -draw 'path "M 0,176 L 0,120 C 40,90 80,100 110,122 C 140,100 170,96 192,112 L 192,176 Z"' \
  -fill '#2f7a38' -draw 'path "M 0,176 L 0,150 C 50,130 110,156 192,138 L 192,176 Z"' \
  "$TMP/photo.png"
$CONVERT "$TMP/frame.png" "$TMP/photo.png" -geometry +30+36 -composite "$TMP/icon.png"
$CONVERT "$TMP/icon.png" -resize 32x32 "$DIR/icon100-32.png"
$CONVERT "$TMP/icon.png" -resize 64x64 "$DIR/icon100-64.png"
