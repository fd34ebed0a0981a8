#!/bin/bash
# Makes the PNG, WebP, HEIC and AVIF test pictures of this folder and their
# expected pixels (expected/NAME.pam: 8-bit RGB, alpha composited on black),
# plus broken files (broken/). Run again only to change them; the files are
# kept in the repository.
# Needs: python3, imagemagick, webp, libheif-examples.
set -euo pipefail
cd "$(dirname "$0")"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
HERE=$PWD
px() { python3 "$HERE/pixels.py" "$@"; }
rm -rf png webp heic avif broken expected
mkdir -p png webp heic avif broken expected

(cd "$T" && for s in rgb8.ppm rgba8.pam binary.pam rgb16.pam rgba16.pam grey.pam frame2.ppm; do px source $s; done)
convert "$T/rgb8.ppm" "$T/rgb8.png"
convert "$T/rgba8.pam" "$T/rgba8.png"

# PNG: lossless, so the expected pixels are the sources'.
convert "$T/rgb8.ppm" PNG24:png/rgb8.png;                       px expect "$T/rgb8.ppm" expected/rgb8.png.pam
convert "$T/rgba8.pam" PNG32:png/rgba8.png;                     px expect "$T/rgba8.pam" expected/rgba8.png.pam
convert "$T/rgb16.pam" -depth 16 PNG48:png/rgb16.png;           px expect "$T/rgb16.pam" expected/rgb16.png.pam
convert "$T/rgba16.pam" -depth 16 PNG64:png/rgba16.png;         px expect "$T/rgba16.pam" expected/rgba16.png.pam
convert "$T/binary.pam" PNG8:png/palette-trns.png;              px expect "$T/binary.pam" expected/palette-trns.png.pam
convert "$T/grey.pam" -depth 4 PNG00:png/grey4.png
convert png/grey4.png -depth 8 pam:"$T/grey4.pam";              px expect "$T/grey4.pam" expected/grey4.png.pam
convert "$T/rgba8.pam" -interlace PNG PNG32:png/adam7.png;      px expect "$T/rgba8.pam" expected/adam7.png.pam

# WebP.
cwebp -quiet -lossless -exact "$T/rgb8.png" -o webp/lossless.webp;   px expect "$T/rgb8.ppm" expected/lossless.webp.pam
cwebp -quiet -lossless -exact "$T/rgba8.png" -o webp/lossless-alpha.webp; px expect "$T/rgba8.pam" expected/lossless-alpha.webp.pam
cwebp -quiet -q 80 "$T/rgb8.png" -o webp/lossy.webp
cwebp -quiet -q 80 -alpha_q 100 "$T/rgba8.png" -o webp/lossy-alpha.webp
for f in lossy lossy-alpha; do
  dwebp -quiet webp/$f.webp -pam -o "$T/$f.pam"; px expect "$T/$f.pam" expected/$f.webp.pam
done
convert "$T/frame2.ppm" "$T/frame2.png"
img2webp -lossless -d 500 "$T/rgb8.png" "$T/frame2.png" -o webp/anim.webp
px expect "$T/rgb8.ppm" expected/anim.webp.pam

# HEIC and AVIF: lossy; the expected pixels are heif-convert's, which
# applies the rotation and mirror too. NAME.turned.pam: the source turned
# as the file says, to check the orientation on its own.
heif_ref() {  # file
  heif-convert --quiet "$1" "$T/ref.png" > /dev/null
  convert "$T/ref.png" -depth 8 pam:"$T/ref.pam"
  px expect "$T/ref.pam" "expected/$(basename "$1").pam"
}
heif-enc -q 90 "$T/rgb8.png" -o heic/plain.heic > /dev/null
heif-enc -q 90 "$T/rgba8.png" -o heic/alpha.heic > /dev/null
heif-enc -A -q 90 "$T/rgb8.png" -o avif/plain.avif > /dev/null
heif-enc -A -q 90 "$T/rgba8.png" -o avif/alpha.avif > /dev/null
# irot turns anticlockwise. libheif reads imir axis 0 as a flip top to
# bottom and axis 1 as a flip left to right; the turned sources follow it.
python3 heif_transform.py heic/plain.heic heic/rot90.heic --rot 1
python3 heif_transform.py heic/plain.heic heic/mirror.heic --mirror 0
python3 heif_transform.py avif/plain.avif avif/rot270-mirror.avif --rot 3 --mirror 1
px turn "$T/rgb8.ppm" "$T/t.pam" 1 -1;  px expect "$T/t.pam" expected/rot90.heic.turned.pam
px turn "$T/rgb8.ppm" "$T/t.pam" 0 1;   px expect "$T/t.pam" expected/mirror.heic.turned.pam
px turn "$T/rgb8.ppm" "$T/t.pam" 3 0;   px expect "$T/t.pam" expected/rot270-mirror.avif.turned.pam
for f in heic/*.heic avif/*.avif; do heif_ref "$f"; done

# Broken files.
python3 - <<'PY'
import struct, zlib
def chunks(b):
    p = 8
    while p < len(b):
        n = struct.unpack(">I", b[p:p+4])[0]
        yield p, n, b[p+4:p+8]
        p += 12 + n
def fix_crc(b, p, n):
    b[p+8+n:p+12+n] = struct.pack(">I", zlib.crc32(bytes(b[p+4:p+8+n])))
src = open("png/rgb8.png", "rb").read()
open("broken/truncated.png", "wb").write(src[:len(src) * 2 // 3])
b = bytearray(src)
for p, n, k in chunks(b):
    if k == b"IDAT":
        b[p + 8 + n // 2] ^= 0x55
        break
open("broken/bad-crc.png", "wb").write(b)
b = bytearray(src)
for p, n, k in chunks(b):
    if k == b"IDAT":
        b[p + 8 + n // 2] ^= 0x55
        fix_crc(b, p, n)
        break
open("broken/bad-idat.png", "wb").write(b)
b = bytearray(src)
struct.pack_into(">II", b, 16, 60000, 60000)
fix_crc(b, 8, 13)
open("broken/huge.png", "wb").write(b)
b = bytearray(src)
b[24] = 3  # bit depth 3
fix_crc(b, 8, 13)
open("broken/bad-depth.png", "wb").write(b)
w = open("webp/lossless.webp", "rb").read()
open("broken/truncated.webp", "wb").write(w[:len(w) // 2])
b = bytearray(w)
for i in range(30, len(b) - 8, 7):
    b[i] ^= 0xA5
open("broken/bad-data.webp", "wb").write(b)
a = bytearray(open("webp/anim.webp", "rb").read())
assert a[12:16] == b"VP8X"
a[24:27] = (19999).to_bytes(3, "little")
a[27:30] = (19999).to_bytes(3, "little")
open("broken/huge-canvas.webp", "wb").write(a)
for f in ("heic/plain.heic", "avif/plain.avif"):
    h = open(f, "rb").read()
    name = f.split("/")[1].replace("plain", "truncated")
    open("broken/" + name, "wb").write(h[:len(h) * 3 // 4])
PY
# A stated size ('ispe') of 8 x 8 on a coded picture of 512 x 384: the coded
# size counts against the limit before anything is decoded.
convert -size 512x384 xc:gray50 "$T/flat.png"
heif-enc -q 50 "$T/flat.png" -o "$T/flat.heic" > /dev/null
heif-enc -A -q 50 "$T/flat.png" -o "$T/flat.avif" > /dev/null
python3 heif_transform.py "$T/flat.heic" broken/coded-larger.heic --ispe 8 8
python3 heif_transform.py "$T/flat.avif" broken/coded-larger.avif --ispe 8 8
python3 heif_transform.py heic/plain.heic broken/huge-ispe.heic --ispe 40000 30000
python3 heif_transform.py avif/plain.avif broken/huge-ispe.avif --ispe 40000 30000
ls -l png webp heic avif broken expected | awk '{print $5, $9}'
