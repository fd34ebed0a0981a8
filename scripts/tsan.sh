#!/bin/bash
# Builds the ThreadSanitizer configuration (clang, build-tsan/) and runs the
# test suite on it with the services of scripts/test.sh; any data race, lock
# order inversion or other report of any process fails the run. Arguments go
# to ctest (for example -R Music). Suppressions, each for a system library
# built without ThreadSanitizer: scripts/tsan-suppressions.txt.
set -euo pipefail
ORRELUN_CONFIGS=tsan exec "$(cd "$(dirname "$0")" && pwd)/test.sh" "$@"
