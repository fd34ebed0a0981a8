#!/bin/bash
# Builds the ThreadSanitizer configuration (clang, build-tsan/) and runs the
# test suite on it with the services of scripts/test.sh; any data race, lock
# order inversion or other report of any process fails the run. Arguments go
# to ctest (for example -R Music). The system libraries are not built with
# ThreadSanitizer; how the run leaves them out of the check, and why no
# suppression names them: scripts/tsan-suppressions.txt.
set -euo pipefail
ORRELUN_CONFIGS=tsan exec "$(cd "$(dirname "$0")" && pwd)/test.sh" "$@"
