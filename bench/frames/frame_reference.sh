#!/bin/bash
# Renders every effect id alone in the render mode and hashes every frame's
# pixels, so that a change meant to leave the frames alone can show it did.
#
#   bench/frames/frame_reference.sh record FILE   write one digest a run to FILE
#   FULL=1 bench/frames/frame_reference.sh record FILE   one hash a frame
#   bench/frames/frame_reference.sh check FILE    compare with FILE, list runs that differ
#
# Runs: effect 0..73 x {321x241, 1024x768} x depth {32, 16} x AFTER_IMAGE {0, 1}.
# The 321x241 runs place the pictures at random places (DRAW_POSTION=1), the
# 1024x768 runs centre them. The pictures are the sample pictures, copied to a
# fixed folder so the file names drawn by the status line are the same on
# every checkout; several checks may run at once. Needs a build (BUILD_DIR, default build/).
# Environment: FRAMES (frames per run, default 240, as the stored reference), JOBS (parallel runs),
# EFFECTS (ids to run, default all).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
SAVER="$BUILD_DIR/bin/orrelun_122.scr"
HASHER="$BUILD_DIR/bench/frame_hash"
MODE="${1:-}"
FILE="${2:-}"
if [ -z "$MODE" ] || [ -z "$FILE" ] || { [ "$MODE" != record ] && [ "$MODE" != check ]; }; then
  echo "usage: $0 record|check FILE" >&2
  exit 2
fi
for f in "$SAVER" "$HASHER"; do
  [ -x "$f" ] || { echo "$f is missing: build first" >&2; exit 2; }
done
FRAMES="${FRAMES:-240}"
JOBS="${JOBS:-$(nproc)}"
EFFECTS="${EFFECTS:-$(seq 0 73)}"

# The pictures sit in one fixed folder shared by every run of this script
# (their path is drawn on the frames); each run of the script has its own
# work folder. The last one to finish removes the pictures.
PICTURES=/tmp/orrelun-frame-reference-pictures
WORK="$(mktemp -d /tmp/orrelun-frame-reference.XXXXXX)"
# Every run holds the lock shared while it works and makes the pictures
# folder if it is missing (copied aside, then renamed into place); the one
# that can take it exclusively at its end is the last and removes them.
# The lock is one file beside the pictures folder, shared by the checks of
# every checkout (each checkout has its own copy of this script, but the
# pictures folder is the same for all of them). It stays behind, empty.
exec 9>> "$PICTURES.lock"
flock -s 9
if [ ! -d "$PICTURES" ]; then
  mkdir -p "$WORK/pictures"
  cp "$ROOT"/samples/* "$WORK/pictures/"
  mv -T "$WORK/pictures" "$PICTURES" 2>/dev/null || rm -rf "$WORK/pictures"
fi
finish() {
  rm -rf "$WORK"
  if flock -n -x 9; then rm -rf "$PICTURES"; fi
}
trap finish EXIT
mkdir -p "$WORK/runs"

run_one() {  # effect size depth afterimage
  local id=$1 size=$2 depth=$3 after=$4
  local name="e$(printf %02d "$id")-$size-d$depth-a$after"
  local dir="$WORK/runs/$name"
  mkdir -p "$dir/out"
  local pos=0
  [ "$size" = 321x241 ] && pos=1
  {
    echo "[SYSTEM]"
    echo "BITMAP_PATH=$PICTURES"
    echo "DISPLAY_ORDER=0"
    echo "DISPLAY_SIZE=0"
    echo "RANDOM_EFFECT=0"
    echo "POSE_SECOND=0"
    echo "CHANGE_TIME=0"
    echo "AFTER_IMAGE=$after"
    echo "DRAW_POSTION=$pos"
    echo "[PICTURE]"
    echo "PICTURE_0000=1"
    echo "PICTURE_0001=1"
    echo "PICTURE_0002=1"
    echo "PICTURE_0003=1"
    echo "[EFFECT]"
    for e in $(seq 0 73); do
      echo "EFFECT_$(printf %04d "$e")=$([ "$e" = "$id" ] && echo 1 || echo 0)"
    done
  } > "$dir/settings.ini"
  if ! "$SAVER" --render "$dir/out" --ini "$dir/settings.ini" --size "$size" --depth "$depth" \
      --frames "$FRAMES" > "$dir/log" 2>&1; then
    echo "$name render-failed" > "$WORK/runs/$name.hashes"
  else
    {
      "$HASHER" "$dir"/out/frame-*.png | sed "s/^/$name /"
      echo "$name trace $(sha256sum < "$dir/out/frames.jsonl" | cut -d' ' -f1)"
      echo "$name pictures $(grep -o '"picture":[-0-9]*' "$dir/out/frames.jsonl" | sort -u | wc -l)"
    } > "$WORK/runs/$name.hashes"
  fi
  rm -rf "$dir"
}
export -f run_one
export WORK PICTURES SAVER HASHER FRAMES

for id in $EFFECTS; do
  for size in 321x241 1024x768; do
    for depth in 32 16; do
      for after in 0 1; do
        echo "$id $size $depth $after"
      done
    done
  done
done | xargs -P "$JOBS" -L 1 bash -c 'run_one "$@"' _
cat "$WORK"/runs/*.hashes | sort > "$WORK/frames"
# One line a run: its name, the number of frames, and one digest over the
# frame hashes in order, the trace digest and the picture count.
compact() {
  awk '{ print $1 }' "$1" | uniq | while read -r run; do
    grep "^$run " "$1" > "$WORK/one"
    n=$(grep -c ' frame-' "$WORK/one" || true)
    d=$(grep ' frame-' "$WORK/one" | cut -d' ' -f2- | sha256sum | cut -d' ' -f1)
    echo "$run $n $d $(grep -v ' frame-' "$WORK/one" | cut -d' ' -f2- | tr '\n' ' ')"
  done
}
compact "$WORK/frames" > "$WORK/hashes"

if [ "$MODE" = record ]; then
  if [ -n "${FULL:-}" ]; then cp "$WORK/frames" "$FILE"; else cp "$WORK/hashes" "$FILE"; fi
  echo "recorded $(wc -l < "$WORK/hashes") runs ($(wc -l < "$WORK/frames") lines) into $FILE"
  exit 0
fi
# A reference with one line a frame (FULL=1 record) is compared frame by
# frame; a compact one run by run.
expected="$WORK/expected"
if grep -q ' frame-' "$FILE"; then
  actual="$WORK/frames"
else
  actual="$WORK/hashes"
fi
pattern=$(for id in $EFFECTS; do printf '^e%02d-|' "$id"; done)
grep -E "${pattern%|}" "$FILE" > "$expected" || true
if cmp -s "$expected" "$actual"; then
  echo "all $(wc -l < "$WORK/hashes") runs ($(grep -c ' frame-' "$WORK/frames") frames) are identical to $FILE"
  exit 0
fi
echo "these runs differ from $FILE:"
diff "$expected" "$actual" | grep '^[<>]' | awk '{print $2, $3}' | sort -u -k1,1 | head -200
exit 1
