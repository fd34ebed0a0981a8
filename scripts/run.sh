#!/bin/bash
# Installs what is missing, builds and starts the saver on the sample
# pictures of samples/: full screen when a display is reachable, otherwise a
# recording of 1200 frames (640x480) in the render mode (PNG frames and a trace).
# Arguments, if any, go to the saver instead of "/s" (for example /c for the
# settings dialog). The settings file used is $BUILD_DIR/samples.ini; it is
# made on the first run and kept afterwards (delete it to start afresh).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export BUILD_DIR
"$ROOT/scripts/build.sh"
SAVER="$BUILD_DIR/bin/orrelun_122.scr"

INI="$BUILD_DIR/samples.ini"
if [ ! -f "$INI" ]; then
  cat > "$INI" <<INI
[SYSTEM]
BITMAP_PATH=$ROOT/samples
CHANGE_TIME=3
[PICTURE]
PICTURE_0000=1
PICTURE_0001=1
PICTURE_0002=1
PICTURE_0003=1
INI
fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo > /dev/null 2>&1; then
  if [ $# -gt 0 ]; then
    exec "$SAVER" --ini "$INI" "$@"
  fi
  echo "Starting the saver full screen on $DISPLAY (any key, click or mouse movement ends it)."
  exec "$SAVER" /s --ini "$INI"
fi

OUT="${RENDER_OUT:-$PWD/render-out}"
echo "No display reachable (DISPLAY is unset or does not answer)."
echo "Recording 1200 frames (640x480, about 40 s of slideshow) into $OUT instead ..."
"$SAVER" --render "$OUT" --ini "$INI" --size 640x480 --frames 1200
echo "Done: $OUT/frame-000001.png ... frame-001200.png, and the trace $OUT/frames.jsonl."
