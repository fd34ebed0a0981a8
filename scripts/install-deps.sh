#!/bin/bash
# Installs the Debian packages that are missing. Idempotent, and quick when
# everything is already installed.
#   install-deps.sh          what building and running the saver need (scripts/run.sh)
#   install-deps.sh --test   that and the test and development tools (scripts/test.sh)
# Recommended packages are not installed: every package needed is named here.
set -euo pipefail

# Building and running (MIDI plays through libfluidsynth, WMA needs ugly and libav).
BUILD_RUN=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libx11-dev
  libturbojpeg0-dev libgif-dev zlib1g-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  libpulse-dev
  # MIDI: the synthesizer library (its player and the soundfont of fluid-soundfont-gm)
  libfluidsynth-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav
  fonts-noto-cjk fontconfig fluid-soundfont-gm
  x11-utils
  # PNG, WebP, HEIC and AVIF decoders; at run time libspng0, libwebp7,
  # libwebpdemux2 and libheif1 (which decodes HEVC with libde265 and AV1 with
  # dav1d and libaom, all linked in)
  libspng-dev libwebp-dev libheif-dev
  # Qt's own Japanese texts for the standard dialogs (the folder browser)
  qt6-translations-l10n
  # The JPEG decoder's libjpeg API
  libjpeg62-turbo-dev
  # the render mode's PNG frames take their CRC-32 and Adler-32 checksums from libdeflate (libdeflate0)
  libdeflate-dev
  # frames put on X windows through shared memory (MIT-SHM, libxext6)
  libxext-dev
)

# Tests, benchmarks, fuzzing and the tools the tests drive.
TEST=(
  ccache git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-qpa-plugins libjpeg-turbo-progs gstreamer1.0-tools
  pulseaudio pulseaudio-utils
  fonts-ipafont-gothic
  xvfb xdotool imagemagick
  clang libclang-rt-14-dev libfuzzer-14-dev
  llvm  # llvm-symbolizer: file and line in sanitizer reports
  sox ffmpeg fluidsynth
  # the format libraries' own tools: tests/data/formats/make.sh and the decode bench
  webp libheif-examples netpbm
)

PACKAGES=("${BUILD_RUN[@]}")
if [ "${1:-}" = "--test" ]; then PACKAGES+=("${TEST[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
