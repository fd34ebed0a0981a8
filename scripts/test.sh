#!/bin/bash
# Installs what is missing, builds, starts the services the tests use (an X
# server and a PulseAudio server with a null sink, both private to this run)
# and runs the whole test suite.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh" --test
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export BUILD_DIR
CMAKE_ARGS="-DORRELUN_WERROR=ON ${CMAKE_ARGS:-}" "$ROOT/scripts/build.sh"

RUNTIME="$(mktemp -d /tmp/orrelun-test.XXXXXX)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  rm -rf "$RUNTIME"
}
trap cleanup EXIT

# X server for the real-window tests.
for n in $(seq 91 120); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then DISPLAY_NUM=$n; break; fi
done
Xvfb ":$DISPLAY_NUM" -screen 0 1280x1024x24 -nolisten tcp > "$RUNTIME/xvfb.log" 2>&1 &
PIDS+=($!)
export TEST_X_DISPLAY=":$DISPLAY_NUM"

# PulseAudio with a null sink for the playback and mixer tests.
export XDG_RUNTIME_DIR="$RUNTIME"
export PULSE_RUNTIME_PATH="$RUNTIME/pulse"
mkdir -p "$PULSE_RUNTIME_PATH"
pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$RUNTIME/pulse.sock" \
  --load="module-null-sink sink_name=test_null" \
  --load="module-always-sink" > "$RUNTIME/pulse.log" 2>&1 &
PIDS+=($!)
export PULSE_SERVER="unix:$RUNTIME/pulse.sock"
export TEST_PULSE_SERVER="$PULSE_SERVER"
for _ in $(seq 1 200); do
  [ -S "$RUNTIME/pulse.sock" ] && [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] && break
  sleep 0.1
done
# The server answers once its modules are loaded (as root it only warns that
# it is not meant to run as root, and goes on).
for _ in $(seq 1 200); do
  pactl info > /dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl info > /dev/null 2>&1; then
  echo "The PulseAudio test server did not start:" >&2
  cat "$RUNTIME/pulse.log" >&2
  exit 1
fi
unset DISPLAY

cd "$BUILD_DIR"
# A few tests at a time: several of them play real audio or drive real
# windows, and a machine with many threads but few cores would starve them.
JOBS=$(nproc)
[ "$JOBS" -gt 4 ] && JOBS=4
ctest --output-on-failure -j"$JOBS" "$@"
