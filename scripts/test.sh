#!/bin/bash
# Installs what is missing, starts the services the tests use (an X server
# and a PulseAudio server with a null sink, both private to this run), then
# builds and runs the whole test suite in each configuration, in order:
#   gcc    gcc, warnings are errors                    in $BUILD_DIR (build/)
#   clang  clang, warnings are errors                  in $BUILD_DIR-clang
#   asan   clang with AddressSanitizer, LeakSanitizer  in $BUILD_DIR-asan
#          and UndefinedBehaviorSanitizer; any report of any process
#          (the saver started by a test included) fails the run
#   tsan   clang with ThreadSanitizer                   in $BUILD_DIR-tsan
#          (only when named: scripts/tsan.sh)
# ORRELUN_CONFIGS picks some of them (for example ORRELUN_CONFIGS=gcc for the
# quick suite); arguments (for example -R Pattern) go to every ctest.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh" --test
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
CONFIGS="${ORRELUN_CONFIGS:-gcc clang asan}"
for config in $CONFIGS; do
  case "$config" in
    gcc | clang | asan | tsan) ;;
    *) echo "test.sh: unknown configuration '$config' in ORRELUN_CONFIGS (gcc, clang, asan, tsan)" >&2; exit 2 ;;
  esac
done

RUNTIME="$(mktemp -d /tmp/orrelun-test.XXXXXX)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  rm -rf "$RUNTIME"
}
trap cleanup EXIT

# X server for the real-window tests. The server takes a free display number
# itself (its lock file decides) and reports it: a number picked here could
# be taken by another run starting at the same moment, whose server the
# tests would then use and lose when that run ends.
# Started again before a configuration if something outside ended it.
start_x() {
  : > "$RUNTIME/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$RUNTIME/display" > "$RUNTIME/xvfb.log" 2>&1 &
  XVFB_PID=$!
  PIDS+=("$XVFB_PID")
  DISPLAY_NUM=""
  for _ in $(seq 1 200); do
    DISPLAY_NUM="$(tr -dc 0-9 < "$RUNTIME/display")"
    [ -n "$DISPLAY_NUM" ] && break
    sleep 0.1
  done
  if [ -z "$DISPLAY_NUM" ]; then
    echo "The test X server did not start:" >&2
    cat "$RUNTIME/xvfb.log" >&2
    exit 1
  fi
  export TEST_X_DISPLAY=":$DISPLAY_NUM"
}
start_x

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

# A few tests at a time: several of them play real audio or drive real
# windows, and a machine with many threads but few cores would starve them.
JOBS=$(nproc)
[ "$JOBS" -gt 4 ] && JOBS=4

# Sanitizer reports go to files (one per process), so that a report from a
# child process whose exit nobody checks still fails the run.
SAN_LOGS="$RUNTIME/sanitizers"
mkdir -p "$SAN_LOGS"
run_config() {
  local config="$1"
  shift
  local dir="$BUILD_DIR" cc=gcc cxx=g++ extra="" status=0
  case "$config" in
    clang) dir="$BUILD_DIR-clang" cc=clang cxx=clang++ ;;
    asan) dir="$BUILD_DIR-asan" cc=clang cxx=clang++ extra="-DORRELUN_ASAN=ON" ;;
    tsan) dir="$BUILD_DIR-tsan" cc=clang cxx=clang++ extra="-DORRELUN_TSAN=ON" ;;
  esac
  echo "=== $config: building in $dir"
  BUILD_DIR="$dir" CMAKE_ARGS="-DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx -DORRELUN_WERROR=ON $extra ${CMAKE_ARGS:-}" \
    "$ROOT/scripts/build.sh"
  if ! kill -0 "$XVFB_PID" 2> /dev/null; then
    echo "=== $config: the test X server was ended from outside; starting another" >&2
    start_x
  fi
  echo "=== $config: running the tests on X display :$DISPLAY_NUM"
  if [ "$config" = asan ] || [ "$config" = tsan ]; then
    (
      cd "$dir"
      if [ "$config" = asan ]; then
        export ASAN_OPTIONS="detect_leaks=1:log_path=$SAN_LOGS/asan:detect_stack_use_after_return=1"
        export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$SAN_LOGS/ubsan"
        export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan-suppressions.txt:print_suppressions=0"
      else
        # The TSan runtime reads UBSAN_OPTIONS after TSAN_OPTIONS (it holds
        # the UBSan runtime too, and its log_path would win): only
        # TSAN_OPTIONS is set. The system libraries are not instrumented:
        # what the interceptors see of them (their allocations, copies and
        # mutexes, synchronised by futexes TSan cannot see) is ignored, and
        # only the instrumented code of the saver and the tests is checked
        # (see scripts/tsan-suppressions.txt). HEIF pictures are decoded in
        # a forked child that starts the codec's threads: TSan must let a
        # child of a threaded process start threads (die_after_fork=0).
        unset UBSAN_OPTIONS ASAN_OPTIONS LSAN_OPTIONS
        export TSAN_OPTIONS="log_path=$SAN_LOGS/tsan:suppressions=$ROOT/scripts/tsan-suppressions.txt:ignore_noninstrumented_modules=1:second_deadlock_stack=1:print_suppressions=0:die_after_fork=0"
      fi
      ctest --output-on-failure -j"$JOBS" "$@"
    ) || status=1
    if compgen -G "$SAN_LOGS/*" > /dev/null; then
      echo "=== $config: sanitizer reports:" >&2
      for f in "$SAN_LOGS"/*; do echo "--- $f" >&2; cat "$f" >&2; done
      status=1
    fi
    return "$status"
  else
    (cd "$dir" && ctest --output-on-failure -j"$JOBS" "$@")
  fi
}
for config in $CONFIGS; do
  run_config "$config" "$@"
done
echo "=== passed: $CONFIGS"
