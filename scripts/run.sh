#!/bin/bash
# Installs what is missing, builds and starts the saver.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export BUILD_DIR
"$ROOT/scripts/build.sh"
echo "Programs: $BUILD_DIR/bin/orrelun_122.scr"
exec "$BUILD_DIR/bin/orrelun_122.scr" "$@"
