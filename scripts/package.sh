#!/bin/bash
# Builds the Debian package: a release build for /usr in $PACKAGE_BUILD_DIR
# (default build-package/), then cpack. Prints the path of the .deb.
#   sudo apt install ./build-package/orrelun_*.deb
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${PACKAGE_BUILD_DIR:-$ROOT/build-package}"
"$ROOT/scripts/install-deps.sh"
# dpkg-shlibdeps (with file) computes the package's Depends.
if ! command -v dpkg-shlibdeps > /dev/null || ! command -v file > /dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends dpkg-dev file
fi
cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON > /dev/null
cmake --build "$OUT" -j"$(nproc)" --target orrelun_122 vksinst
(cd "$OUT" && cpack -G DEB > /dev/null)
ls "$OUT"/orrelun_*.deb
